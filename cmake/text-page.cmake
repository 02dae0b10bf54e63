# Renders a manual page as plain text with CR LF line ends, for reading in Notepad:
#   cmake -DGROFF=groff -DPAGE=wavsift.1 -DOUT=wavsift.txt -P text-page.cmake
# grotty's -c -b -u -o (given as -P-cbuo) leave out escape sequences and the overstriking that
# shows bold and underlined text on a terminal: the output is plain ASCII.
execute_process(
  COMMAND "${GROFF}" -man -Tascii -P-cbuo "${PAGE}"
  OUTPUT_VARIABLE text
  COMMAND_ERROR_IS_FATAL ANY)
if(NOT text MATCHES "\nSYNOPSIS\n")
  message(FATAL_ERROR "${GROFF} rendered ${PAGE} without a SYNOPSIS section")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
