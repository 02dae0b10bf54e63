// The least work a GC ADPCM decode can do: one loop over frame bytes already in memory.
#pragma once

#include <cstdint>

// Decodes frame_count 8-byte frames at frames into frame_count * 14 samples at out, from
// histories of 0, with the same arithmetic as decode_dsp_samples but no reader.
void direct_decode(const uint8_t* frames, int32_t frame_count, const int16_t* coefficients, int16_t* out);
