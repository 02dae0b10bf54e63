// The 44-byte WAV header: exact bytes, sizes kept as their low 32 bits, and the little-endian writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/wav_header.h"

namespace {

// Bytes around the header that build_wav_header must not touch.
constexpr size_t kMargin = 3;
// Not zero, and absent from the exact header and the stored bytes expected below, so a stray write
// and a byte left unwritten both show.
constexpr uint8_t kUntouched = 0xA5;

// The little-endian 32-bit value at header offset at.
uint32_t le32_at(const std::vector<uint8_t>& bytes, size_t at)
{
    // Each byte is widened to unsigned before its shift; a plain uint8_t would promote to int, and
    // 0x80 or more shifted by 24 would reach the sign bit. E8 03 00 00 gives 0x3E8, which is 1000.
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The little-endian 16-bit value at header offset at.
uint32_t le16_at(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8;
}

// Builds the header at an odd address inside a marked buffer; returns the whole buffer.
std::vector<uint8_t> build_in_margin(int32_t sample_count, int32_t sample_rate, int32_t channels)
{
    // 3 + 44 + 3 = 50 bytes, all marked before the header is written.
    std::vector<uint8_t> buffer(kMargin + kWavHeaderSize + kMargin, kUntouched);
    build_wav_header(buffer.data() + kMargin, sample_count, sample_rate, channels);
    return buffer;
}

// The header's 44 bytes out of a buffer from build_in_margin.
std::vector<uint8_t> header_of(const std::vector<uint8_t>& buffer)
{
    return std::vector<uint8_t>(buffer.begin() + kMargin, buffer.begin() + kMargin + kWavHeaderSize);
}

// 14 samples of 2 bytes make 28 data bytes (0x1C), the RIFF size is 28 + 36 = 64 (0x40), and the
// byte rate is 1000 * 2 = 2000 (0x07D0).
TEST(WavHeader, MonoFourteenSamplesAt1000HzIsExact)
{
    const std::vector<uint8_t> expected = {
        0x52, 0x49, 0x46, 0x46, 0x40, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xD0, 0x07,
        0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x1C, 0x00, 0x00, 0x00,
    };
    ASSERT_EQ(expected.size(), static_cast<size_t>(kWavHeaderSize));
    const std::vector<uint8_t> buffer = build_in_margin(14, 1000, 1);
    EXPECT_EQ(header_of(buffer), expected);
    for (size_t i = 0; i < kMargin; ++i) {
        EXPECT_EQ(buffer[i], kUntouched) << "before the header, byte " << i;
        EXPECT_EQ(buffer[kMargin + kWavHeaderSize + i], kUntouched) << "after the header, byte " << i;
    }
}

// Arguments and the numeric fields they must give.
struct HeaderCase {
    const char* name;
    int32_t sample_count;
    int32_t sample_rate;
    int32_t channels;
    // data_size + 36, wrapped to 32 bits: 0xFFFFFFFE + 36 gives 0x22, and a count of -1 gives -2 +
    // 36 = 34.
    uint32_t riff_size;
    // Low 16 bits of channels, so 0x10001 is stored as 1.
    uint32_t channels_field;
    uint32_t rate_field;
    // sample_rate * channels * 2 with the full channel count, not the stored field: 10 * 0x10001 *
    // 2 = 0x140014.
    uint32_t byte_rate;
    // Low 16 bits of channels * 2, so 0x20002 becomes 2.
    uint32_t block_align;
    // Low 32 bits of sample_count * channels * 2; 0x40000000 mono samples give 0x80000000.
    uint32_t data_size;
};

TEST(WavHeader, SizesAreTheLowBitsOfTheirValues)
{
    const HeaderCase cases[] = {
        {"no samples", 0, 1000, 1, 36, 1, 1000, 2000, 2, 0},
        {"data size 2^31", 0x40000000, 32000, 1, 0x80000024u, 1, 32000, 64000, 2, 0x80000000u},
        {"data size just below 2^32", 0x7FFFFFFF, 48000, 1, 0x22u, 1, 48000, 96000, 2, 0xFFFFFFFEu},
        {"stereo", 100, 44100, 2, 436, 2, 44100, 176400, 4, 400},
        {"rate and channels 0 go in unchanged", 14, 0, 0, 36, 0, 0, 0, 0, 0},
        {"largest rate field", 1, 0xFFFF, 1, 38, 1, 0xFFFF, 0x1FFFE, 2, 2},
        {"negative count", -1, 1000, 1, 34, 1, 1000, 2000, 2, 0xFFFFFFFEu},
        {"channels beyond 16 bits", 1, 10, 0x10001, 0x20002u + 36, 1, 10, 0x140014u, 2, 0x20002u},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> h = header_of(build_in_margin(c.sample_count, c.sample_rate, c.channels));
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
        EXPECT_EQ(le32_at(h, 4), c.riff_size);
        // Two adjacent tags read as one; the space at the end belongs to "fmt ".
        EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
        // Length of the format chunk's body, followed by format 1, integer PCM. These and the 16
        // bits per sample are the same in each row, so they have no column.
        EXPECT_EQ(le32_at(h, 16), 16u);
        EXPECT_EQ(le16_at(h, 20), 1u);
        EXPECT_EQ(le16_at(h, 22), c.channels_field);
        EXPECT_EQ(le32_at(h, 24), c.rate_field);
        EXPECT_EQ(le32_at(h, 28), c.byte_rate);
        EXPECT_EQ(le16_at(h, 32), c.block_align);
        EXPECT_EQ(le16_at(h, 34), 16u);
        EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
        EXPECT_EQ(le32_at(h, 40), c.data_size);
    }
}

TEST(WavHeader, WritersStoreLowBytesFirstAtAnyAddress)
{
    const struct {
        size_t at;  // 0 to 3, so every alignment is tried
        // Chooses put_le32 when true, put_le16 when false.
        bool wide;
        // The 16-bit writer takes a 32-bit value and keeps its low half: 0xABCD1234 stores 34 12,
        // and 0x10000 stores two zeros.
        uint32_t value;
        std::vector<uint8_t> stored;
    } cases[] = {
        {0, true, 0x12345678u, {0x78, 0x56, 0x34, 0x12}},
        {1, true, 0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
        {2, true, 0x80000001u, {0x01, 0x00, 0x00, 0x80}},
        {3, true, 0x000000FFu, {0xFF, 0x00, 0x00, 0x00}},
        {0, false, 0x1234u, {0x34, 0x12}},
        {1, false, 0xABCD1234u, {0x34, 0x12}},
        {2, false, 0x8001u, {0x01, 0x80}},
        {3, false, 0x10000u, {0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // The widest write at the largest offset ends at 3 + 4 = 7, so at least one marked byte
        // follows each write.
        std::vector<uint8_t> buffer(8, kUntouched);
        if (c.wide) {
            put_le32(buffer.data() + c.at, c.value);
        } else {
            put_le16(buffer.data() + c.at, c.value);
        }
        // Comparing whole buffers also checks that the bytes on both sides of the value keep their
        // mark.
        std::vector<uint8_t> expected(8, kUntouched);
        std::copy(c.stored.begin(), c.stored.end(), expected.begin() + static_cast<long>(c.at));
        EXPECT_EQ(buffer, expected) << std::hex << c.value << " at " << c.at;
    }
}

}  // namespace
