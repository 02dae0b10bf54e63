# Shared by the Linux cross toolchains: included with WAVSIFT_CROSS_TRIPLE (the GNU triple of
# Debian's cross compiler) and CMAKE_SYSTEM_PROCESSOR set.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${WAVSIFT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${WAVSIFT_CROSS_TRIPLE}-g++)

# Headers and libraries from the target's tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${WAVSIFT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program linked statically: the tool is shipped that way, and the tests then need no
# target libraries at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Built programs (the tests, the test discovery at build time, and the tool as the end-to-end
# tests start it) run under Debian's qemu-user; -L names the target's tree for anything dynamic.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(WAVSIFT_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
  if(WAVSIFT_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WAVSIFT_QEMU} -L ${CMAKE_FIND_ROOT_PATH})
  endif()
endif()
