// GC ADPCM decoder: 8-byte frames of 14 four-bit codes to 16-bit PCM.
#pragma once

#include <cstdint>

#include "io/int_bits.h"
#include "io/windowed_reader.h"

// Samples in one 8-byte frame.
constexpr int32_t kSamplesPerFrame = 14;
// Bytes in one frame: a header byte and seven bytes of codes.
constexpr int32_t kBytesPerFrame = 8;
// Entries of a coefficient table: eight (c1, c2) pairs.
constexpr int32_t kCoefficientCount = 16;
// Pairs in a coefficient table; a header naming a higher pair predicts nothing.
constexpr int32_t kPairCount = kCoefficientCount / 2;

// Value of each 4-bit two's-complement code 0 to 15.
extern const int32_t nibble_table[16];

// Saturates a 32-bit value to the 16-bit range.
inline int32_t clamp_s16(int32_t value)
{
    // One unsigned test finds both overflows; the sign then picks the bound.
    const bool inside = static_cast<uint32_t>(value) + 32768u <= 65535u;
    return inside ? value : (value < 0 ? -32768 : 32767);
}

// The code in bits 7-4 of byte: nibble_table's value, worked out rather than looked up (flipping
// the sign bit and taking 8 away extends it).
inline int32_t nibble_high(int32_t byte)
{
    return (((byte >> 4) & 15) ^ 8) - 8;
}

// The code in bits 3-0 of byte.
inline int32_t nibble_low(int32_t byte)
{
    return ((byte & 15) ^ 8) - 8;
}

// The last offset from which a frame's 8 bytes all lie below 0x80000000.
constexpr uint32_t kLastWholeFrameOffset = 0x80000000u - kBytesPerFrame;

// Unrolls the loop over a frame's seven code bytes where the compiler takes the hint.
#if defined(__GNUC__)
#define WAVSIFT_UNROLL_FRAME _Pragma("GCC unroll 7")
#else
#define WAVSIFT_UNROLL_FRAME
#endif

// What a frame's header byte gives every sample of the frame.
struct FramePredictor {
    int32_t unit;  // the code's weight: 2 to the scale exponent, in units of 1/2048
    int32_t c1;    // weight of the last sample
    int32_t c2;    // weight of the sample before it
};

// The predictor of a frame whose header byte is header (0 to 255).
inline FramePredictor frame_predictor(int32_t header, const int16_t* coefficients)
{
    const int32_t pair = (header >> 4) & 15;
    FramePredictor predictor;
    predictor.unit = (1 << (header & 15)) * 2048;
    predictor.c1 = pair < kPairCount ? coefficients[2 * pair] : 0;
    predictor.c2 = pair < kPairCount ? coefficients[2 * pair + 1] : 0;
    return predictor;
}

// floor(value / 2048), whatever the platform does with signed shifts.
inline int32_t floor_shift11(int32_t value)
{
    return value >= 0 ? value >> 11 : ~(~value >> 11);
}

// One sample from its code and the two samples before it (a the last, b the one before): the
// code times the frame's unit plus the prediction, rounded and shifted down by 11 bits, then
// saturated. The sum wraps at 32 bits, as the hardware's does.
inline int32_t predict_sample(int32_t code, const FramePredictor& predictor, int32_t a, int32_t b)
{
    const uint32_t sum = static_cast<uint32_t>(code * predictor.unit) + static_cast<uint32_t>(predictor.c1 * a) +
                         static_cast<uint32_t>(predictor.c2 * b) + 1024u;
    return clamp_s16(floor_shift11(int32_from_bits(sum)));
}

// Asks for a function to be put in line wherever it is called, whatever its size.
#if defined(__GNUC__)
#define WAVSIFT_IN_LINE inline __attribute__((always_inline))
#else
#define WAVSIFT_IN_LINE inline
#endif

// Decodes the 14 samples of the frame in bytes into dst with stride, carrying hist1 and hist2; in
// line at each call, so that histories passed by address from the caller's registers stay there
// (a call of its own for each frame put them in memory).
WAVSIFT_IN_LINE void decode_frame_bytes(const uint8_t* bytes, int16_t* dst, int32_t stride, int32_t* hist1, int32_t* hist2,
                               const int16_t* coefficients)
{
    const FramePredictor predictor = frame_predictor(bytes[0], coefficients);
    int32_t a = *hist1;
    int32_t b = *hist2;
    int32_t j = 0;
    // Unrolled, so that each sample's prediction adds the last sample's term last and the chain
    // from one sample to the next stays a multiply, an add and a shift.
    WAVSIFT_UNROLL_FRAME
    for (int32_t i = 1; i < kBytesPerFrame; ++i) {
        const int32_t high = predict_sample(nibble_high(bytes[i]), predictor, a, b);
        dst[j] = static_cast<int16_t>(high);
        j += stride;
        const int32_t low = predict_sample(nibble_low(bytes[i]), predictor, high, a);
        dst[j] = static_cast<int16_t>(low);
        j += stride;
        b = high;
        a = low;
    }
    *hist1 = a;
    *hist2 = b;
}

// The decoder's byte-by-byte path: any run of one frame, each byte read on its own, so that a
// byte that cannot be read counts as 0xFF.
void decode_dsp_bytewise(int16_t* dst, uint32_t data_offset, int32_t stride, WindowedReader* reader,
                         int32_t start_sample, int32_t count, int32_t* hist1, int32_t* hist2,
                         const int16_t* coefficients);

// Decodes count samples of one frame from start_sample on into dst with stride, carrying hist1 and hist2.
inline void decode_dsp_samples(int16_t* dst, uint32_t data_offset, int32_t stride, WindowedReader* reader,
                               int32_t start_sample, int32_t count, int32_t* hist1, int32_t* hist2,
                               const int16_t* coefficients)
{
    // The whole frame, as extraction asks for it, in line so that the histories can stay in
    // registers from frame to frame: its 8 bytes in one read when they can all be read. A frame
    // that reaches 0x80000000 or the end of the file goes byte by byte.
    const int32_t frame = start_sample / kSamplesPerFrame;
    const uint32_t frame_offset = data_offset + static_cast<uint32_t>(frame) * kBytesPerFrame;
    uint8_t bytes[kBytesPerFrame];
    if (WAVSIFT_LIKELY(count == kSamplesPerFrame && start_sample == frame * kSamplesPerFrame &&
                       frame_offset <= kLastWholeFrameOffset &&
                       reader_read(bytes, static_cast<int32_t>(frame_offset), kBytesPerFrame, reader) ==
                           static_cast<uint32_t>(kBytesPerFrame))) {
        decode_frame_bytes(bytes, dst, stride, hist1, hist2, coefficients);
        return;
    }
    // The out-of-line path works on copies, so that the caller's histories need no address
    // of their own and can stay in registers.
    int32_t histories[2] = {*hist1, *hist2};
    decode_dsp_bytewise(dst, data_offset, stride, reader, start_sample, count, &histories[0], &histories[1],
                        coefficients);
    *hist1 = histories[0];
    *hist2 = histories[1];
}
