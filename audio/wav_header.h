// The 44-byte PCM WAV header.
#pragma once

#include <cstdint>

// Length of the header.
constexpr int kWavHeaderSize = 44;

// Stores the low 16 bits of value at dst, low byte first.
inline void put_le16(uint8_t* dst, uint32_t value)
{
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
}

// Stores the 32 bits of value at dst, lowest byte first.
inline void put_le32(uint8_t* dst, uint32_t value)
{
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
    dst[2] = static_cast<uint8_t>(value >> 16);
    dst[3] = static_cast<uint8_t>(value >> 24);
}

// Fills the 44 bytes of buffer for sample_count 16-bit samples per channel.
void build_wav_header(uint8_t* buffer, int32_t sample_count, int32_t sample_rate, int32_t channels);
