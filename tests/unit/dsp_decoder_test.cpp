// GC ADPCM decoder: rounding, predictor order, clamping, scale, frame location, histories, strides,
// wrapping sums and frames it cannot read, each from frame bytes in a small file.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/dsp_decoder.h"
#include "io/windowed_reader.h"
#include "tests/support/test_files.h"

namespace {

// Output elements not written by the decoder keep this value.
constexpr int16_t kUntouched = 0x5A5A;
// Room for any run with stride 1 and the elements behind it.
constexpr size_t kOutputRoom = 32;

using Coefficients = std::array<int16_t, kCoefficientCount>;

// A table whose pair 0 is (c1, c2) and whose other pairs would be noticed if used.
Coefficients pair0(int16_t c1, int16_t c2)
{
    Coefficients table;
    table.fill(4096);
    table[0] = c1;
    table[1] = c2;
    return table;
}

// A scratch directory holding the frame files.
class DspDecoderTest : public testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("dsp"); }
    void TearDown() override { remove_tree(dir_); }

    // Writes the bytes to a new file and opens it; the decoder reads its frames through the reader.
    WindowedReader* open_frames(const std::vector<uint8_t>& bytes)
    {
        const std::string path = join_path(dir_, "frames" + std::to_string(++files_) + ".bin");
        EXPECT_TRUE(write_file(path, std::string(bytes.begin(), bytes.end())));
        WindowedReader* reader = reader_open(path.c_str());
        EXPECT_NE(reader, nullptr);
        return reader;
    }

    std::string dir_;
    int files_ = 0;
};

// One call of the decoder with stride 1 and everything it must give.
struct DecodeCase {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t data_offset;
    Coefficients coefficients;
    int32_t hist1;
    int32_t hist2;
    int32_t start_sample;
    int32_t count;
    std::vector<int16_t> expected;  // count samples
    int32_t hist1_after;
    int32_t hist2_after;
};

// A frame: the header byte, then the given data bytes padded with zeros to seven.
std::vector<uint8_t> frame(uint8_t header, std::vector<uint8_t> data)
{
    std::vector<uint8_t> bytes(1, header);
    data.resize(kBytesPerFrame - 1, 0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Frames joined in file order.
std::vector<uint8_t> join(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// n copies of value.
std::vector<int16_t> repeat(int16_t value, size_t n)
{
    return std::vector<int16_t>(n, value);
}

// first, then n - 1 copies of rest.
std::vector<int16_t> led_by(int16_t first, int16_t rest, size_t n)
{
    std::vector<int16_t> values(n, rest);
    values[0] = first;
    return values;
}

// first, second, first, second, ... n values.
std::vector<int16_t> alternate(int16_t first, int16_t second, size_t n)
{
    std::vector<int16_t> values(n);
    for (size_t i = 0; i < n; ++i) {
        values[i] = (i % 2 == 0) ? first : second;
    }
    return values;
}

// Codes 0..7, -8..-3 of the data bytes 01 23 45 67 89 AB CD.
const std::vector<uint8_t> kCountingData = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
const std::vector<int16_t> kCountingCodes = {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3};

std::vector<DecodeCase> decode_cases()
{
    const int16_t kMin = -32768;
    const int16_t kMax = 32767;
    // Frames ahead of the one decoded, loud enough to show if they were used.
    const std::vector<uint8_t> loud = frame(0x0F, {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    return {
        {"the shift rounds toward minus infinity", frame(0x00, {0xF0, 0x7F, 0x80}), 0, pair0(0, 0), 0, 0, 0, 6,
         {-1, 0, 7, -1, -8, 0}, 0, -8},
        {"c1 weights hist1 (positive)", frame(0x00, {}), 0, pair0(2048, 0), 100, 0, 0, 14, repeat(100, 14), 100,
         100},
        {"c1 weights hist1 (negative)", frame(0x00, {}), 0, pair0(2048, 0), -100, 0, 0, 14, repeat(-100, 14), -100,
         -100},
        {"c2 weights hist2", frame(0x00, {}), 0, pair0(0, 2048), 5, 300, 0, 14, alternate(300, 5, 14), 5, 300},
        {"scale 15 saturates both ways", frame(0x0F, {0x78}), 0, pair0(0, 0), 0, 0, 0, 2, {kMax, kMin}, kMin, kMax},
        // Unclamped, the history 229376 would make the second sample 32767 instead of -1.
        {"the clamped sample feeds c1", frame(0x0F, {0x7F}), 0, pair0(2048, 0), 0, 0, 0, 14,
         led_by(kMax, -1, 14), -1, -1},
        // Unclamped, the third sample would be 32767 instead of -1.
        {"the clamped sample feeds c2", frame(0x0F, {0x70, 0xF0}), 0, pair0(0, 2048), 0, 0, 0, 14,
         {kMax, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0}, 0, -1},
        {"scale 1", frame(0x01, {0x1F}), 0, pair0(0, 0), 0, 0, 0, 2, {2, -2}, -2, 2},
        {"scale 11", frame(0x0B, {0x1F}), 0, pair0(0, 0), 0, 0, 0, 2, {2048, -2048}, -2048, 2048},
        {"a whole frame ends with samples 13 and 12 as histories", frame(0x00, kCountingData), 0, pair0(0, 0), 0, 0,
         0, 14, kCountingCodes, -3, -4},
        {"a run inside the second frame", join({{1, 2, 3}, loud, frame(0x00, {0x12, 0x34})}), 3, pair0(0, 0), 0, 0,
         15, 3, {2, 3, 4}, 4, 3},
        {"the last sample of a frame is the low nibble of byte 7",
         join({loud, loud, frame(0x00, {0, 0, 0, 0, 0, 0, 0x7E})}), 0, pair0(0, 0), 0, 0, 41, 1, {-2}, -2, 0},
        {"count 0 writes nothing", frame(0x0F, {0x77}), 0, pair0(0, 0), 123, -456, 0, 0, {}, 123, -456},
        // 2^30 + 2^30 + 1024 wraps to a negative sum.
        {"the sum wraps at 32 bits", frame(0x00, {}), 0, pair0(kMin, kMin), kMin, kMin, 0, 14, repeat(kMin, 14),
         kMin, kMin},
        // Header read as 0xFF: scale 15, no prediction, codes -1.
        {"a frame past the end of the file", frame(0x00, {0x11}), 8, pair0(2048, 2048), 1000, 2000, 0, 14,
         repeat(kMin, 14), kMin, kMin},
        {"a frame at 0x80000000", frame(0x00, {0x11}), 0x80000000u, pair0(2048, 2048), 1000, 2000, 0, 14,
         repeat(kMin, 14), kMin, kMin},
        {"data bytes past the end count as 0xFF", {0x01, 0x12}, 0, pair0(0, 0), 0, 0, 0, 14,
         {2, 4, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2}, -2, -2},
    };
}

TEST_F(DspDecoderTest, DecodesEachCase)
{
    for (const DecodeCase& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.expected.size(), static_cast<size_t>(c.count));
        WindowedReader* reader = open_frames(c.file);
        ASSERT_NE(reader, nullptr);
        std::vector<int16_t> out(kOutputRoom, kUntouched);
        int32_t hist1 = c.hist1;
        int32_t hist2 = c.hist2;
        decode_dsp_samples(out.data(), c.data_offset, 1, reader, c.start_sample, c.count, &hist1, &hist2,
                           c.coefficients.data());
        std::vector<int16_t> expected = c.expected;
        expected.resize(kOutputRoom, kUntouched);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(hist1, c.hist1_after);
        EXPECT_EQ(hist2, c.hist2_after);

        // The same run one sample per call, histories carried, must give the same samples.
        std::vector<int16_t> single(kOutputRoom, kUntouched);
        hist1 = c.hist1;
        hist2 = c.hist2;
        for (int32_t j = 0; j < c.count; ++j) {
            decode_dsp_samples(&single[static_cast<size_t>(j)], c.data_offset, 1, reader, c.start_sample + j, 1,
                               &hist1, &hist2, c.coefficients.data());
        }
        EXPECT_EQ(single, expected) << "one sample per call";
        EXPECT_EQ(hist1, c.hist1_after) << "one sample per call";
        EXPECT_EQ(hist2, c.hist2_after) << "one sample per call";
        reader_close(reader);
    }
}

// A whole frame that runs over 0x80000000 in a file that goes on past it (a sparse file of zero
// bytes): the bytes below it are read, the bytes from it on cannot be and count as 0xFF, as when
// each byte is read on its own, although the window holds the file's zero bytes past the line.
TEST_F(DspDecoderTest, FrameRunningOver0x80000000ReadsOnlyTheBytesBelowIt)
{
    constexpr uint32_t kLine = 0x80000000u;
    const struct {
        uint32_t frame_at;
        std::vector<int16_t> expected;
    } cases[] = {
        // Header 0x00 and data bytes 00 00 00 below the line, then FF FF FF FF: codes 0, then -1.
        {kLine - 4, {0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1}},
        // Only the last data byte lies on the line: its two codes, the frame's last, are -1.
        {kLine - kBytesPerFrame + 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1}},
    };
    const std::string path = join_path(dir_, "sparse.bin");
    ASSERT_TRUE(write_file(path, ""));
    std::error_code error;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(kLine) + 2 * kBytesPerFrame, error);
    if (error) {
        GTEST_SKIP() << "no file of 2 GiB can be made here: " << error.message();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame at " << std::hex << c.frame_at);
        WindowedReader* reader = reader_open(path.c_str());
        ASSERT_NE(reader, nullptr);
        std::vector<int16_t> out(kOutputRoom, kUntouched);
        int32_t hist1 = 0;
        int32_t hist2 = 0;
        decode_dsp_samples(out.data(), c.frame_at, 1, reader, 0, kSamplesPerFrame, &hist1, &hist2,
                           pair0(0, 0).data());
        std::vector<int16_t> expected = c.expected;
        expected.resize(kOutputRoom, kUntouched);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(hist1, -1);
        EXPECT_EQ(hist2, -1);
        reader_close(reader);
    }
}

TEST_F(DspDecoderTest, HistoriesCarryFromFrameToFrame)
{
    // Frame 1 predicts from hist2 only and frame 2 from hist1 only, so both carried values show.
    Coefficients table = pair0(0, 0);
    table[2] = 0;
    table[3] = 2048;
    table[4] = 2048;
    table[5] = 0;
    WindowedReader* reader = open_frames(join({frame(0x00, kCountingData), frame(0x10, {}), frame(0x20, {})}));
    ASSERT_NE(reader, nullptr);
    int32_t hist1 = 0;
    int32_t hist2 = 0;
    const std::vector<int16_t> expected[] = {kCountingCodes, alternate(-4, -3, 14), repeat(-3, 14)};
    for (int32_t f = 0; f < 3; ++f) {
        std::vector<int16_t> out(kSamplesPerFrame, kUntouched);
        decode_dsp_samples(out.data(), 0, 1, reader, f * kSamplesPerFrame, kSamplesPerFrame, &hist1, &hist2,
                           table.data());
        EXPECT_EQ(out, expected[f]) << "frame " << f;
    }
    EXPECT_EQ(hist1, -3);
    EXPECT_EQ(hist2, -3);
    reader_close(reader);
}

TEST_F(DspDecoderTest, StrideSpacesTheOutputAndLeavesTheGapsAlone)
{
    WindowedReader* reader = open_frames(frame(0x00, kCountingData));
    ASSERT_NE(reader, nullptr);
    const Coefficients table = pair0(0, 0);
    for (const int32_t stride : {1, 2, 3}) {
        std::vector<int16_t> out(kSamplesPerFrame * 3 + 4, kUntouched);
        int32_t hist1 = 0;
        int32_t hist2 = 0;
        decode_dsp_samples(out.data(), 0, stride, reader, 0, kSamplesPerFrame, &hist1, &hist2, table.data());
        std::vector<int16_t> expected(out.size(), kUntouched);
        for (size_t j = 0; j < kCountingCodes.size(); ++j) {
            expected[j * static_cast<size_t>(stride)] = kCountingCodes[j];
        }
        EXPECT_EQ(out, expected) << "stride " << stride;
    }
    reader_close(reader);
}

TEST_F(DspDecoderTest, HeaderPicksItsPairAndPairsFrom8PredictNothing)
{
    // Sixteen frames, frame p with pair index p, scale 1 and a first code of 1.
    std::vector<uint8_t> bytes;
    for (int p = 0; p < 16; ++p) {
        const std::vector<uint8_t> f = frame(static_cast<uint8_t>(p << 4 | 1), {0x10});
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    WindowedReader* reader = open_frames(bytes);
    ASSERT_NE(reader, nullptr);

    // The table sits between guards that would change every sample if they were read.
    constexpr size_t kGuard = 32;
    std::vector<int16_t> guarded(kGuard + kCoefficientCount + kGuard, 2048);
    int16_t* table = guarded.data() + kGuard;
    for (int p = 0; p < 8; ++p) {
        table[2 * p] = static_cast<int16_t>(2048 * (p + 1));
        table[2 * p + 1] = static_cast<int16_t>(1024 * (p + 1));
    }
    for (int32_t p = 0; p < 16; ++p) {
        std::vector<int16_t> out(kSamplesPerFrame, kUntouched);
        int32_t hist1 = 10;
        int32_t hist2 = 4;
        decode_dsp_samples(out.data(), 0, 1, reader, p * kSamplesPerFrame, kSamplesPerFrame, &hist1, &hist2, table);
        if (p < 8) {
            // 2 + c1 * 10 / 2048 + c2 * 4 / 2048.
            EXPECT_EQ(out[0], 2 + 12 * (p + 1)) << "pair " << p;
        } else {
            std::vector<int16_t> expected(kSamplesPerFrame, 0);
            expected[0] = 2;
            EXPECT_EQ(out, expected) << "pair " << p;
            EXPECT_EQ(hist1, 0);
            EXPECT_EQ(hist2, 0);
        }
    }
    reader_close(reader);
}

TEST(DspHelpers, NibblesAreFourBitTwosComplement)
{
    const int32_t values[16] = {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1};
    for (int32_t n = 0; n < 16; ++n) {
        EXPECT_EQ(nibble_table[n], values[n]) << n;
        for (int32_t other = 0; other < 16; ++other) {
            EXPECT_EQ(nibble_high(n << 4 | other), values[n]) << n << ' ' << other;
            EXPECT_EQ(nibble_low(other << 4 | n), values[n]) << n << ' ' << other;
        }
    }
}

TEST(DspHelpers, ClampSaturatesToSixteenBits)
{
    const struct {
        int32_t in;
        int32_t out;
    } cases[] = {
        {0, 0},           {100, 100},       {-100, -100},      {32767, 32767},        {32768, 32767},
        {-32768, -32768}, {-32769, -32768}, {0x7FFFFFFF, 32767}, {-0x7FFFFFFF - 1, -32768},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_s16(c.in), c.out) << c.in;
    }
}

}  // namespace
