// GC ADPCM decoder: 8-byte frames of 14 four-bit codes to 16-bit PCM.
#pragma once

#include <cstdint>

#include "io/windowed_reader.h"

// Samples in one 8-byte frame.
constexpr int32_t kSamplesPerFrame = 14;
// Bytes in one frame: a header byte and seven bytes of codes.
constexpr int32_t kBytesPerFrame = 8;
// Entries of a coefficient table: eight (c1, c2) pairs.
constexpr int32_t kCoefficientCount = 16;

// Value of each 4-bit two's-complement code 0 to 15.
extern const int32_t nibble_table[16];

// Saturates a 32-bit value to the 16-bit range.
inline int32_t clamp_s16(int32_t value)
{
    // One unsigned test finds both overflows; the sign then picks the bound.
    const bool inside = static_cast<uint32_t>(value) + 32768u <= 65535u;
    return inside ? value : (value < 0 ? -32768 : 32767);
}

// The code in bits 7-4 of byte.
inline int32_t nibble_high(int32_t byte)
{
    return nibble_table[(byte >> 4) & 15];
}

// The code in bits 3-0 of byte.
inline int32_t nibble_low(int32_t byte)
{
    return nibble_table[byte & 15];
}

// Decodes count samples of one frame from start_sample on into dst with stride, carrying hist1 and hist2.
void decode_dsp_samples(int16_t* dst, uint32_t data_offset, int32_t stride, WindowedReader* reader,
                        int32_t start_sample, int32_t count, int32_t* hist1, int32_t* hist2,
                        const int16_t* coefficients);
