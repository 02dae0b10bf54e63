# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (the posix thread variant:
# the win32 variant lacks parts of the C++ library that the tests use), run under Wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WAVSIFT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WAVSIFT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WAVSIFT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WAVSIFT_MINGW_TRIPLE}-windres)

# Headers and libraries from the target's tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${WAVSIFT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread linked in, so that the .exe files need no DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Built programs (the tests, and the test discovery at build time) run under Wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(WAVSIFT_WINE NAMES wine wine64)
  if(WAVSIFT_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WAVSIFT_WINE})
  endif()
endif()
