// The web page's sums over the WAV files its tool workers write, worked out in the module as the
// bytes pass through it: the CRC-32 a zip entry needs, and the lowest and highest of a run of
// samples, for a waveform's columns. Only the web build has them; the tool itself does not use
// them.
#pragma once

#include <cstdint>

extern "C" {
// The CRC-32 (the zip polynomial) of length bytes, going on from crc, the CRC of what came before.
uint32_t wavsift_web_crc32(uint32_t crc, const uint8_t* bytes, uint32_t length);
// The lowest of count (at least 1) 16-bit samples in its low 16 bits, the highest in its high 16.
uint32_t wavsift_web_extrema(const int16_t* samples, uint32_t count);
}
