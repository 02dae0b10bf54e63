// A wave's WAV file made a block at a time, as the tool writes it and the web page's makers make
// it again: whatever the blocks hold, put end to end they are the header and every frame decoded
// in order, and a file that is whole gives nothing more.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp_decoder.h"
#include "audio/wav_header.h"
#include "audio/wave_file.h"
#include "io/windowed_reader.h"
#include "tests/support/test_files.h"

namespace {

// Frames of the test file, and where in it they start.
constexpr uint32_t kFrames = 100;
constexpr uint32_t kFramesAt = 40;
constexpr int32_t kRate = 22050;

class WaveFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir("wave_file");
        std::string bytes(kFramesAt, '\x5A');
        uint32_t state = 0x12345678u;
        for (uint32_t i = 0; i < kFrames * kBytesPerFrame; ++i) {
            state = state * 1664525u + 1013904223u;
            // Header bytes name pairs 0 to 7 and scales 0 to 11; codes as they come.
            const uint8_t byte = static_cast<uint8_t>(state >> 24);
            bytes += static_cast<char>(i % kBytesPerFrame == 0 ? ((byte & 0x70) | (byte % 12)) : byte);
        }
        const std::string path = join_path(dir_, "frames.bin");
        ASSERT_TRUE(write_file(path, bytes));
        reader_ = reader_open(path.c_str());
        ASSERT_NE(reader_, nullptr);
        for (int32_t j = 0; j < kCoefficientCount; ++j) {
            coefficients_[j] = static_cast<int16_t>((j % 2 == 0 ? 1500 : -700) + 97 * j);
        }
    }
    void TearDown() override
    {
        reader_close(reader_);
        remove_tree(dir_);
    }

    // The file as it must be: the header, then each frame decoded in turn, little-endian.
    std::vector<uint8_t> expected(int32_t samples)
    {
        std::vector<uint8_t> bytes(kWavHeaderSize);
        build_wav_header(bytes.data(), samples, kRate, 1);
        int32_t hist1 = 0;
        int32_t hist2 = 0;
        for (int32_t start = 0; start < samples; start += kSamplesPerFrame) {
            int16_t frame[kSamplesPerFrame];
            decode_dsp_samples(frame, kFramesAt, 1, reader_, start, kSamplesPerFrame, &hist1, &hist2, coefficients_);
            for (const int16_t sample : frame) {
                bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
                bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
            }
        }
        return bytes;
    }

    std::string dir_;
    WindowedReader* reader_ = nullptr;
    int16_t coefficients_[kCoefficientCount] = {};
};

TEST_F(WaveFileTest, BlocksOfAnySizePutTogetherAreTheWholeFile)
{
    const size_t capacities[] = {kWaveFileLeastBlock, kWaveFileLeastBlock + 1, 50, 100, 1000, 1u << 18};
    const int32_t sample_counts[] = {0, kSamplesPerFrame, 3 * kSamplesPerFrame, static_cast<int32_t>(kFrames) * kSamplesPerFrame};
    for (const int32_t samples : sample_counts) {
        const std::vector<uint8_t> whole = expected(samples);
        for (const size_t capacity : capacities) {
            SCOPED_TRACE("samples " + std::to_string(samples) + ", blocks of " + std::to_string(capacity));
            uint8_t header[kWavHeaderSize];
            build_wav_header(header, samples, kRate, 1);
            WaveFile file;
            wave_file_start(&file, header, kFramesAt, samples, coefficients_);
            std::vector<uint8_t> made;
            std::vector<int16_t> block(capacity + 1, 0x7777);
            size_t fills = 0;
            for (size_t filled = wave_file_fill(&file, block.data(), capacity, reader_); filled > 0;
                 filled = wave_file_fill(&file, block.data(), capacity, reader_)) {
                ASSERT_LE(filled, capacity);
                EXPECT_EQ(block[capacity], 0x7777) << "nothing is written past the block";
                const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
                made.insert(made.end(), bytes, bytes + 2 * filled);
                ASSERT_LT(++fills, 100000u);
            }
            EXPECT_EQ(made, whole);
            EXPECT_EQ(wave_file_fill(&file, block.data(), capacity, reader_), 0u) << "a whole file gives nothing more";
        }
    }
}

}  // namespace
