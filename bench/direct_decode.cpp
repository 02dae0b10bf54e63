/*
 * Turns each frame, a header byte and its code bytes, into two samples per code byte. Each sample
 * is predicted from the two before it, and that history carries over from frame to frame, so the
 * frames must be decoded in order from the first.
 */
#include "bench/direct_decode.h"

#include "audio/dsp_decoder.h"

namespace {

// Bytes of codes after the header byte of a frame.
constexpr int32_t kCodeBytes = kBytesPerFrame - 1;

// floor(value / 2048) for any sign.
inline int32_t floor_div2048(int32_t value)
{
    // Complementing keeps the shifted value non-negative: -1 becomes 0 and returns as -1, -2049
    // becomes 2048, then 1, then -2.
    return value >= 0 ? value >> 11 : ~(~value >> 11);
}

// One predicted sample from its code; the sum wraps at 32 bits.
inline int32_t predict(int32_t code, int32_t scale, int32_t c1, int32_t c2, int32_t a, int32_t b)
{
    // Added as unsigned because two products of 16-bit values can already reach 2^31; the 1024 is
    // half the divisor, so the floor rounds to nearest.
    const uint32_t sum = static_cast<uint32_t>(code * scale * 2048) + static_cast<uint32_t>(c1 * a) +
                         static_cast<uint32_t>(c2 * b) + 1024u;
    // Reinterprets the sum as signed without an out-of-range cast: 0xFFFFFFFF gives 0x7FFFFFFF -
    // 0x7FFFFFFF - 1 = -1.
    const int32_t wrapped = sum <= 0x7FFFFFFFu ? static_cast<int32_t>(sum)
                                               : static_cast<int32_t>(sum - 0x80000000u) - 0x7FFFFFFF - 1;
    return clamp_s16(floor_div2048(wrapped));
}

}  // namespace

void direct_decode(const uint8_t* frames, int32_t frame_count, const int16_t* coefficients, int16_t* out)
{
    int32_t a = 0;
    int32_t b = 0;
    for (int32_t f = 0; f < frame_count; ++f) {
        const uint8_t* frame = frames + static_cast<size_t>(f) * kBytesPerFrame;
        const int32_t header = frame[0];
        // A header of 0x1B gives scale 2048 and pair 1, coefficients 2 and 3.
        const int32_t scale = 1 << (header & 15);
        const int32_t pair = (header >> 4) & 15;
        // The header can name pairs up to 15; one past the table predicts from zeros instead of
        // reading beyond it.
        const int32_t c1 = pair < kPairCount ? coefficients[2 * pair] : 0;
        const int32_t c2 = pair < kPairCount ? coefficients[2 * pair + 1] : 0;
        for (int32_t i = 0; i < kCodeBytes; ++i) {
            const int32_t data = frame[1 + i];
            const int32_t high = predict(nibble_high(data), scale, c1, c2, a, b);
            // The high nibble's sample comes first and is already the newest history here.
            const int32_t low = predict(nibble_low(data), scale, c1, c2, high, a);
            *out++ = static_cast<int16_t>(high);
            *out++ = static_cast<int16_t>(low);
            b = high;
            a = low;
        }
    }
}
