#include "audio/wave_file.h"

#include <cstring>

namespace {

// True when the host stores a 16-bit value low byte first, as WAV files do.
bool host_is_little_endian()
{
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

void wave_file_start(WaveFile* file, const uint8_t* header, uint32_t first_frame, int32_t sample_count,
                     const int16_t* coefficients)
{
    std::memcpy(file->header, header, kWavHeaderSize);
    file->first_frame = first_frame;
    file->sample_count = sample_count;
    std::memcpy(file->coefficients, coefficients, sizeof file->coefficients);
    file->next_frame = -1;
    file->hist1 = 0;
    file->hist2 = 0;
}

size_t wave_file_fill(WaveFile* file, int16_t* block, size_t capacity, WindowedReader* reader)
{
    size_t used = 0;
    if (file->next_frame < 0) {
        std::memcpy(block, file->header, kWavHeaderSize);
        used = kWavHeaderSize / sizeof *block;
        file->next_frame = 0;
    }
    // The loop works on copies, so that the histories stay in registers and no store into the
    // block can be taken to change the coefficients.
    int16_t coefficients[kCoefficientCount];
    std::memcpy(coefficients, file->coefficients, sizeof coefficients);
    const uint32_t first_frame = file->first_frame;
    const int32_t sample_count = file->sample_count;
    int32_t hist1 = file->hist1;
    int32_t hist2 = file->hist2;
    const bool as_stored = host_is_little_endian();
    int32_t frame = file->next_frame;
    // The frames left, and of them those that fit in the block: one test a frame.
    const int32_t frames = sample_count > 0 ? (sample_count + kSamplesPerFrame - 1) / kSamplesPerFrame : 0;
    const size_t room = (capacity - used) / kSamplesPerFrame;
    const int32_t last = frames - frame < static_cast<int64_t>(room) ? frames : frame + static_cast<int32_t>(room);
    // Frame by frame: passing frame * kSamplesPerFrame lets the compiler see which frame the
    // decoder starts at without a division.
    for (; frame < last; ++frame) {
        int16_t* samples = block + used;
        // A frame whose 8 bytes the window holds is decoded where they lie; any other goes through
        // the decoder's own reads, on copies of the histories, so that these need no address and
        // stay in registers (in WebAssembly they went to memory and back for every sample).
        const uint32_t frame_offset = first_frame + static_cast<uint32_t>(frame) * kBytesPerFrame;
        const uint8_t* bytes = frame_offset <= kLastWholeFrameOffset
                                   ? reader_peek(reader, static_cast<int32_t>(frame_offset), kBytesPerFrame)
                                   : nullptr;
        if (WAVSIFT_LIKELY(bytes != nullptr)) {
            decode_frame_bytes(bytes, samples, 1, &hist1, &hist2, coefficients);
        } else {
            int32_t histories[2] = {hist1, hist2};
            decode_dsp_samples(samples, first_frame, 1, reader, frame * kSamplesPerFrame, kSamplesPerFrame,
                               &histories[0], &histories[1], coefficients);
            hist1 = histories[0];
            hist2 = histories[1];
        }
        if (!as_stored) {
            uint8_t* bytes = reinterpret_cast<uint8_t*>(samples);
            for (int32_t k = 0; k < kSamplesPerFrame; ++k) {
                put_le16(bytes + 2 * k, static_cast<uint16_t>(samples[k]));
            }
        }
        used += kSamplesPerFrame;
    }
    file->next_frame = frame;
    file->hist1 = hist1;
    file->hist2 = hist2;
    return used;
}
