// The web page runs the tool in several workers at once, each decoding and writing the frames of
// its own share of the sounds; every other step (the walk, every check and message, the
// directories, the file opened and its header) is the same in every worker. Other builds decode
// every sound: there the share is every sound and leaves no code behind.
#pragma once

#include <cstdint>

#if defined(__EMSCRIPTEN__)
// Whether this run decodes and writes the frames of a wave whose first frame is at first_frame.
bool wave_in_share(uint32_t first_frame);
#else
// Whether this run decodes and writes the frames of the wave (always, in this build).
inline bool wave_in_share(uint32_t) { return true; }
#endif
