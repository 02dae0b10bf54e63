// The web build's sums over the files it writes, called by the tool worker on the bytes of each
// write while they are still in the module's memory: the CRC-32 by slicing eight bytes at a time,
// the extrema eight samples at a time with WebAssembly's 128-bit vectors.
#include "audio/wave_sums.h"

#include <cstring>

#include <emscripten.h>
#include <wasm_simd128.h>

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr uint32_t kCrcSlices = 8;
constexpr uint32_t kByteValues = 256;
// Samples in one vector.
constexpr uint32_t kLanes = 8;

// Table k gives the CRC of a byte followed by k zero bytes.
uint32_t crc_tables[kCrcSlices][kByteValues];
bool crc_tables_made = false;

void make_crc_tables()
{
    for (uint32_t n = 0; n < kByteValues; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        }
        crc_tables[0][n] = c;
    }
    for (uint32_t n = 0; n < kByteValues; ++n) {
        for (uint32_t t = 1; t < kCrcSlices; ++t) {
            crc_tables[t][n] = crc_tables[0][crc_tables[t - 1][n] & 0xFF] ^ (crc_tables[t - 1][n] >> 8);
        }
    }
    crc_tables_made = true;
}

int16_t lowest_lane(v128_t v)
{
    int16_t lanes[kLanes];
    wasm_v128_store(lanes, v);
    int16_t least = lanes[0];
    for (uint32_t k = 1; k < kLanes; ++k) {
        least = lanes[k] < least ? lanes[k] : least;
    }
    return least;
}

int16_t highest_lane(v128_t v)
{
    int16_t lanes[kLanes];
    wasm_v128_store(lanes, v);
    int16_t most = lanes[0];
    for (uint32_t k = 1; k < kLanes; ++k) {
        most = lanes[k] > most ? lanes[k] : most;
    }
    return most;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t wavsift_web_crc32(uint32_t crc, const uint8_t* bytes, uint32_t length)
{
    if (!crc_tables_made) {
        make_crc_tables();
    }
    uint32_t c = ~crc;
    uint32_t i = 0;
    // Eight bytes at a time, taken low byte first as the reflected CRC wants them.
    for (; i + kCrcSlices <= length; i += kCrcSlices) {
        const uint32_t low = c ^ (static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                                  static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24);
        const uint32_t high = static_cast<uint32_t>(bytes[i + 4]) | static_cast<uint32_t>(bytes[i + 5]) << 8 |
                              static_cast<uint32_t>(bytes[i + 6]) << 16 | static_cast<uint32_t>(bytes[i + 7]) << 24;
        c = crc_tables[7][low & 0xFF] ^ crc_tables[6][(low >> 8) & 0xFF] ^ crc_tables[5][(low >> 16) & 0xFF] ^
            crc_tables[4][low >> 24] ^ crc_tables[3][high & 0xFF] ^ crc_tables[2][(high >> 8) & 0xFF] ^
            crc_tables[1][(high >> 16) & 0xFF] ^ crc_tables[0][high >> 24];
    }
    for (; i < length; ++i) {
        c = crc_tables[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    }
    return ~c;
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t wavsift_web_extrema(const int16_t* samples, uint32_t count)
{
    int16_t least = samples[0];
    int16_t most = samples[0];
    uint32_t i = 0;
    if (count >= kLanes) {
        v128_t low = wasm_v128_load(samples);
        v128_t high = low;
        for (i = kLanes; i + kLanes <= count; i += kLanes) {
            const v128_t v = wasm_v128_load(samples + i);
            low = wasm_i16x8_min(low, v);
            high = wasm_i16x8_max(high, v);
        }
        least = lowest_lane(low);
        most = highest_lane(high);
    }
    for (; i < count; ++i) {
        least = samples[i] < least ? samples[i] : least;
        most = samples[i] > most ? samples[i] : most;
    }
    return static_cast<uint32_t>(static_cast<uint16_t>(least)) | static_cast<uint32_t>(static_cast<uint16_t>(most)) << 16;
}
