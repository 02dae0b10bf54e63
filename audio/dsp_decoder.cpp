#include "audio/dsp_decoder.h"

#include "io/field_readers.h"

const int32_t nibble_table[16] = {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1};

namespace {

// Pairs in a coefficient table; a header naming a higher pair predicts nothing.
constexpr int32_t kPairCount = kCoefficientCount / 2;

// floor(value / 2048), whatever the platform does with signed shifts.
inline int32_t floor_shift11(int32_t value)
{
    return value >= 0 ? value >> 11 : ~(~value >> 11);
}

// One sample from its code and the two samples before it: the code times the frame's scaled
// unit plus the prediction, rounded and shifted down by 11 bits, then saturated. The sum wraps
// at 32 bits, as the hardware's does.
inline int32_t predict_sample(int32_t code, int32_t unit, int32_t c1, int32_t c2, int32_t a, int32_t b)
{
    const uint32_t sum = static_cast<uint32_t>(code * unit) + static_cast<uint32_t>(c1 * a) +
                         static_cast<uint32_t>(c2 * b) + 1024u;
    return clamp_s16(floor_shift11(reader_offset(sum)));
}

}  // namespace

void decode_dsp_samples(int16_t* dst, uint32_t data_offset, int32_t stride, WindowedReader* reader,
                        int32_t start_sample, int32_t count, int32_t* hist1, int32_t* hist2,
                        const int16_t* coefficients)
{
    const int32_t frame = start_sample / kSamplesPerFrame;
    const uint32_t frame_offset = data_offset + static_cast<uint32_t>(frame) * kBytesPerFrame;

    const int32_t header = read_byte(reader_offset(frame_offset), reader) & 0xFF;
    // The code's weight: 2 to the scale exponent, in units of 1/2048.
    const int32_t unit = (1 << (header & 15)) * 2048;
    const int32_t pair = (header >> 4) & 15;
    const int32_t c1 = pair < kPairCount ? coefficients[2 * pair] : 0;
    const int32_t c2 = pair < kPairCount ? coefficients[2 * pair + 1] : 0;

    int32_t k = start_sample - frame * kSamplesPerFrame;
    int32_t a = *hist1;
    int32_t b = *hist2;
    if (k == 0 && count == kSamplesPerFrame) {
        // The whole frame, as extraction asks for it: the high code, then the low code, of
        // each data byte in turn, each read on its own.
        int32_t j = 0;
        for (uint32_t i = 1; i < static_cast<uint32_t>(kBytesPerFrame); ++i) {
            const int32_t offset = reader_offset(frame_offset + i);
            const int32_t high = predict_sample(nibble_high(read_byte(offset, reader) & 0xFF), unit, c1, c2, a, b);
            dst[j] = static_cast<int16_t>(high);
            j += stride;
            const int32_t low = predict_sample(nibble_low(read_byte(offset, reader) & 0xFF), unit, c1, c2, high, a);
            dst[j] = static_cast<int16_t>(low);
            j += stride;
            b = high;
            a = low;
        }
    } else {
        int32_t j = 0;
        for (int32_t n = 0; n < count; ++n) {
            const int32_t data =
                read_byte(reader_offset(frame_offset + 1 + static_cast<uint32_t>(k / 2)), reader) & 0xFF;
            const int32_t code = (k & 1) == 0 ? nibble_high(data) : nibble_low(data);
            const int32_t sample = predict_sample(code, unit, c1, c2, a, b);
            dst[j] = static_cast<int16_t>(sample);
            b = a;
            a = sample;
            ++k;
            j += stride;
        }
    }
    *hist1 = a;
    *hist2 = b;
}
