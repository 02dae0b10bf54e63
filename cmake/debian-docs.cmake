# Install script of the component "debian": the files that Debian's layout adds to the
# program and its docs.
#   MANDIR/man1/wavsift.1.gz  the manual page, gzipped
#   DOCDIR/changelog.gz       docs/debian/changelog, gzipped (the changelog of a native package)
#   DOCDIR/copyright          Debian's machine-readable copyright file, its licence from LICENSE
# gzip -9n stores neither name nor time, so the bytes depend on the file alone.
# WAVSIFT_SOURCE_DIR, WAVSIFT_VERSION, WAVSIFT_MANDIR and WAVSIFT_DOCDIR are set before it.

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(mandir "${root}/${WAVSIFT_MANDIR}/man1")
set(docdir "${root}/${WAVSIFT_DOCDIR}")
file(MAKE_DIRECTORY "${mandir}" "${docdir}")

# The changelog's latest entry must be this version's.
set(changelog "${WAVSIFT_SOURCE_DIR}/docs/debian/changelog")
file(STRINGS "${changelog}" latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^wavsift \\(([^)]*)\\)" OR NOT CMAKE_MATCH_1 STREQUAL WAVSIFT_VERSION)
  message(FATAL_ERROR "${changelog} begins with \"${latest}\", not with an entry for version ${WAVSIFT_VERSION}")
endif()

function(install_gzipped source destination)
  message(STATUS "Installing: ${destination}")
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${destination}" COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
install_gzipped("${WAVSIFT_SOURCE_DIR}/docs/wavsift.1" "${mandir}/wavsift.1.gz")
install_gzipped("${changelog}" "${docdir}/changelog.gz")

# The copyright file: the copyright line and the text of LICENSE, in the format's layout (each
# line of the licence indented by one space, an empty line written as " .").
file(READ "${WAVSIFT_SOURCE_DIR}/LICENSE" licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.+)$")
  message(FATAL_ERROR "LICENSE holds no \"Copyright (c) ...\" line followed by the licence")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" licence)
string(REGEX REPLACE "\n\n+" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(licence " ${licence}\n")
set(copyright "${docdir}/copyright")
message(STATUS "Installing: ${copyright}")
file(WRITE "${copyright}" "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: wavsift

Files: *
Copyright: ${holder}
License: Expat
${licence}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${copyright}")
