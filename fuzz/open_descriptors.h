// Whether a run left a file open, seen from inside the process: the C runtime hands out the
// lowest free descriptors, so the ones the next opens get change while anything stays open.
// Header-only, so that the fuzz target and the in-process tests share one definition.
#pragma once

#include <array>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// How many free descriptors a probe takes: more than the tool ever holds open at once (the
// archive and one output file), so that a file left open shows even when one opened before
// it was closed.
constexpr int kDescriptorProbeCount = 4;

// The descriptors that the next kDescriptorProbeCount opens would get, lowest first (-1 where an
// open failed).
inline std::array<int, kDescriptorProbeCount> lowest_free_descriptors()
{
    std::array<int, kDescriptorProbeCount> free_fds;
    for (int& fd : free_fds) {
#if defined(_WIN32)
        fd = _open("NUL", _O_RDONLY);
#else
        fd = open("/dev/null", O_RDONLY);
#endif
    }
    for (int fd : free_fds) {
        if (fd >= 0) {
#if defined(_WIN32)
            _close(fd);
#else
            close(fd);
#endif
        }
    }
    return free_fds;
}
