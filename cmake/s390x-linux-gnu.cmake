# Cross build for IBM Z Linux, a big-endian host, with Debian's g++-s390x-linux-gnu, run under
# qemu-s390x (Debian's qemu-user). Nothing is shipped for it; it runs the big-endian paths.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(WAVSIFT_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
