// Builds RWSD wave-sound files (and sequence or other tagged files) as the archive holds them.
#pragma once

#include <cstdint>
#include <vector>

#include "testkit/byte_image.h"

// Layout constants of a wave-sound file, shared with the tests that patch built files.
constexpr uint32_t kRwsdHeaderSize = 16;
constexpr uint32_t kRwsdChunkTableAt = 16;
constexpr uint32_t kRwsdRecordSize = 128;
constexpr uint32_t kRwsdRecordWaveIndex = 124;
constexpr uint32_t kWaveInfoSize = 92;
constexpr uint32_t kWaveInfoFormat = 0;
constexpr uint32_t kWaveInfoLoop = 1;
constexpr uint32_t kWaveInfoChannels = 2;
constexpr uint32_t kWaveInfoRate = 4;
constexpr uint32_t kWaveInfoNibbles = 12;
constexpr uint32_t kWaveInfoFrameOffset = 20;
constexpr uint32_t kWaveInfoCoefficients = 60;
constexpr uint8_t kFormatAdpcm = 2;

// One wave of a WAVE chunk: its info block fields and its ADPCM frames.
struct WaveSpec {
    uint8_t format = kFormatAdpcm;
    uint8_t loop = 0;
    uint8_t channels = 1;
    uint16_t sample_rate = 32000;
    uint32_t nibble_count = 0;          // 16 per frame; set from frames when left 0
    int16_t coefficients[16] = {};
    std::vector<uint8_t> frames;        // stored in the wave data, not in the file
};

// A wave-sound file: its waves, and the wave index of each DATA entry (subfile).
struct RwsdSpec {
    std::vector<WaveSpec> waves;
    std::vector<int32_t> subfile_waves;
};

// Where the builder put things: positions relative to the file's start, and in the wave data.
struct RwsdLayout {
    uint32_t data_chunk = 0;
    uint32_t wave_chunk = 0;
    std::vector<uint32_t> records;      // record of each subfile
    std::vector<uint32_t> wave_infos;   // info block of each wave
    std::vector<uint32_t> frame_offsets;  // each wave's first frame, from the wave data's start
};

// Builds the file into file (from its offset 0) and appends the frames to wave_data.
void build_rwsd(const RwsdSpec& plan, ByteImage* file, ByteImage* wave_data, RwsdLayout* layout);

// A wave of the given frames and coefficients, with every other field at its usual value.
WaveSpec make_wave(const std::vector<uint8_t>& frames, const int16_t* coefficients, uint16_t sample_rate);

// A one-wave, one-subfile wave-sound file description.
RwsdSpec single_wave_rwsd(const WaveSpec& wave);

// A small sequence file ("RSEQ" and a plausible header).
ByteImage build_sequence_file();

// A 32-byte file that starts with the given 4-byte tag.
ByteImage build_tagged_file(const char* tag);
