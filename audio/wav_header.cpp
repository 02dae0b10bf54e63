/*
 * Places each field at its fixed offset, the numbers going through put_le16 and put_le32, so the
 * bytes are the same whatever the host's byte order and buffer needs no alignment. Both size
 * fields come from the sample count passed in, so the caller must settle that count before
 * building the header.
 */
#include "audio/wav_header.h"

#include <cstring>

namespace {

// Field positions of the header.
constexpr int kRiffTag = 0;
constexpr int kRiffSize = 4;
constexpr int kWaveTag = 8;
constexpr int kFmtTag = 12;
constexpr int kFmtSize = 16;
constexpr int kFormatTag = 20;
constexpr int kChannels = 22;
constexpr int kSampleRate = 24;
constexpr int kByteRate = 28;
constexpr int kBlockAlign = 32;
constexpr int kBitsPerSample = 34;
constexpr int kDataTag = 36;
constexpr int kDataSize = 40;

constexpr uint32_t kFmtChunkLength = 16;
constexpr uint32_t kPcmFormat = 1;
constexpr uint32_t kBytesPerSample = 2;
// RIFF size counts everything after its own field but the data: 44 - 8.
constexpr uint32_t kRiffOverhead = 36;

}  // namespace

void build_wav_header(uint8_t* buffer, int32_t sample_count, int32_t sample_rate, int32_t channels)
{
    // Unsigned arithmetic: each field keeps the low bits of its value.
    const uint32_t count = static_cast<uint32_t>(sample_count);
    const uint32_t rate = static_cast<uint32_t>(sample_rate);
    const uint32_t chans = static_cast<uint32_t>(channels);
    // 28 mono samples give 56 data bytes, and so a RIFF size of 92; a product past 32 bits wraps.
    const uint32_t data_size = count * chans * kBytesPerSample;

    // Copies of exactly 4 bytes leave out the literal's NUL, as the tag fields have no room for
    // it.
    std::memcpy(buffer + kRiffTag, "RIFF", 4);
    put_le32(buffer + kRiffSize, data_size + kRiffOverhead);
    std::memcpy(buffer + kWaveTag, "WAVE", 4);
    std::memcpy(buffer + kFmtTag, "fmt ", 4);
    put_le32(buffer + kFmtSize, kFmtChunkLength);
    put_le16(buffer + kFormatTag, kPcmFormat);
    put_le16(buffer + kChannels, chans);
    put_le32(buffer + kSampleRate, rate);
    // Bytes per second: 32000 Hz mono gives 64000.
    put_le32(buffer + kByteRate, rate * chans * kBytesPerSample);
    put_le16(buffer + kBlockAlign, chans * kBytesPerSample);
    put_le16(buffer + kBitsPerSample, 16);
    std::memcpy(buffer + kDataTag, "data", 4);
    put_le32(buffer + kDataSize, data_size);
}
