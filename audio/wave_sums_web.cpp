// The web build's sums over the files it writes, called by the tool worker on the bytes of each
// write while they are still in the module's memory: the CRC-32 by slicing sixteen bytes at a time,
// the extrema eight samples at a time with WebAssembly's 128-bit vectors.
#include "audio/wave_sums.h"

#include <cstring>

#include <emscripten.h>
#include <wasm_simd128.h>

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr uint32_t kCrcSlices = 16;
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

// Folds the lanes of the running lowest and highest vectors into least and most.
void fold_lanes(v128_t low, v128_t high, int16_t& least, int16_t& most)
{
    int16_t lows[kLanes];
    int16_t highs[kLanes];
    wasm_v128_store(lows, low);
    wasm_v128_store(highs, high);
    for (uint32_t k = 0; k < kLanes; ++k) {
        least = lows[k] < least ? lows[k] : least;
        most = highs[k] > most ? highs[k] : most;
    }
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t wavsift_web_crc32(uint32_t crc, const uint8_t* bytes, uint32_t length)
{
    if (!crc_tables_made) {
        make_crc_tables();
    }
    uint32_t c = ~crc;
    uint32_t i = 0;
    // Sixteen bytes at a time, as four words: WebAssembly is little-endian, so each word holds its
    // bytes low byte first, as the reflected CRC takes them.
    for (; i + kCrcSlices <= length; i += kCrcSlices) {
        uint32_t w[4];
        std::memcpy(w, bytes + i, sizeof w);
        const uint32_t a = c ^ w[0];
        c = crc_tables[15][a & 0xFF] ^ crc_tables[14][(a >> 8) & 0xFF] ^ crc_tables[13][(a >> 16) & 0xFF] ^
            crc_tables[12][a >> 24] ^ crc_tables[11][w[1] & 0xFF] ^ crc_tables[10][(w[1] >> 8) & 0xFF] ^
            crc_tables[9][(w[1] >> 16) & 0xFF] ^ crc_tables[8][w[1] >> 24] ^ crc_tables[7][w[2] & 0xFF] ^
            crc_tables[6][(w[2] >> 8) & 0xFF] ^ crc_tables[5][(w[2] >> 16) & 0xFF] ^ crc_tables[4][w[2] >> 24] ^
            crc_tables[3][w[3] & 0xFF] ^ crc_tables[2][(w[3] >> 8) & 0xFF] ^ crc_tables[1][(w[3] >> 16) & 0xFF] ^
            crc_tables[0][w[3] >> 24];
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
        fold_lanes(low, high, least, most);
    }
    for (; i < count; ++i) {
        least = samples[i] < least ? samples[i] : least;
        most = samples[i] > most ? samples[i] : most;
    }
    return static_cast<uint32_t>(static_cast<uint16_t>(least)) | static_cast<uint32_t>(static_cast<uint16_t>(most)) << 16;
}
