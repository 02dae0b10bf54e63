// The web page's walker runs the whole tool but decodes no frame: for each WAV file it writes,
// it hands the page what making the file's samples again takes, and writes only the header. The
// page's makers then make a file when it is wanted, with the tool's own code (audio/wave_file.h).
// Other builds decode every wave: there the hook is false and leaves no code behind.
#pragma once

#include <cstdint>

#if defined(__EMSCRIPTEN__)
// Hands over where the wave's frames start, how many samples they give and the coefficients;
// true when this run writes only the file's header.
bool wave_made_elsewhere(uint32_t first_frame, int32_t sample_count, const int16_t* coefficients);
#else
// Whether the wave's samples are made elsewhere (never, in this build).
inline bool wave_made_elsewhere(uint32_t, int32_t, const int16_t*) { return false; }
#endif
