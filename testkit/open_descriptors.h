// Whether a run left a file open, seen from inside the process: the C runtime hands out the
// lowest free descriptors, so the ones the next opens get change while anything stays open.
// Header-only, so that the fuzz target and the in-process tests share one definition.
#pragma once

#include <array>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

// How many free descriptors a probe takes: more than the tool ever holds open at once (the
// archive and one output file), so that a file left open shows even when one opened before
// it was closed.
constexpr int kDescriptorProbeCount = 4;

// Opens the null device for reading; the descriptor, or -1.
inline int open_null_device()
{
#if defined(_WIN32)
    return _open("NUL", _O_RDONLY);
#else
    return open("/dev/null", O_RDONLY);
#endif
}

// Closes a descriptor that open_null_device gave.
inline void close_descriptor(int fd)
{
#if defined(_WIN32)
    _close(fd);
#else
    close(fd);
#endif
}

// The descriptors that the next kDescriptorProbeCount opens would get, lowest first (-1 where an
// open failed).
inline std::array<int, kDescriptorProbeCount> lowest_free_descriptors()
{
    std::array<int, kDescriptorProbeCount> free_fds;
    for (int& fd : free_fds) {
        fd = open_null_device();
    }
    for (int fd : free_fds) {
        if (fd >= 0) {
            close_descriptor(fd);
        }
    }
    return free_fds;
}
