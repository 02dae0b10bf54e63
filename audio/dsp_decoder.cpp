/*
 * Decodes a run of samples inside one frame, from any starting sample, fetching the code byte anew
 * for each. The header is read once; each result then becomes history for the next, and the last
 * two are handed back so that the next call can continue.
 */
#include "audio/dsp_decoder.h"

#include "io/field_readers.h"

const int32_t nibble_table[16] = {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1};

void decode_dsp_bytewise(int16_t* dst, uint32_t data_offset, int32_t stride, WindowedReader* reader,
                         int32_t start_sample, int32_t count, int32_t* hist1, int32_t* hist2,
                         const int16_t* coefficients)
{
    const int32_t frame = start_sample / kSamplesPerFrame;
    const uint32_t frame_offset = data_offset + static_cast<uint32_t>(frame) * kBytesPerFrame;
    const int32_t header = read_byte(reader_offset(frame_offset), reader) & 0xFF;
    const FramePredictor predictor = frame_predictor(header, coefficients);
    int32_t k = start_sample - frame * kSamplesPerFrame;
    int32_t a = *hist1;
    int32_t b = *hist2;
    int32_t j = 0;
    for (int32_t n = 0; n < count; ++n) {
        // Sample 5 of a frame is the low half of byte 1 + 5 / 2 = 3.
        const int32_t data = read_byte(reader_offset(frame_offset + 1 + static_cast<uint32_t>(k / 2)), reader) & 0xFF;
        const int32_t code = (k & 1) == 0 ? nibble_high(data) : nibble_low(data);
        const int32_t sample = predict_sample(code, predictor, a, b);
        dst[j] = static_cast<int16_t>(sample);
        b = a;
        a = sample;
        ++k;
        j += stride;
    }
    *hist1 = a;
    *hist2 = b;
}
