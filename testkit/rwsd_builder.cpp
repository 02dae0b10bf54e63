/*
 * Turns a RwsdSpec into the big-endian bytes of a wave-sound file: header, chunk table, DATA chunk
 * and WAVE chunk, with the ADPCM frames going to a separate image. make_wave and single_wave_rwsd
 * prepare the specs that build_rwsd consumes. A part's position is known only once it has been
 * appended, so build_rwsd sets aside the header and table first, notes positions in the RwsdLayout
 * as it goes, and writes the table and file size last. The two remaining builders give 32-byte
 * files for cases where little more than the tag matters.
 */
#include "testkit/rwsd_builder.h"

namespace {

constexpr uint32_t kBomVersion = 0xFEFF0102;
constexpr uint32_t kChunkEntrySize = 8;
constexpr uint32_t kChunkAlign = 32;
constexpr uint32_t kDataEntries = 12;
constexpr uint32_t kWaveOffsets = 12;
constexpr uint32_t kNibblesPerFrame = 16;
constexpr uint32_t kBytesPerFrame = 8;

}  // namespace

void build_rwsd(const RwsdSpec& plan, ByteImage* file, ByteImage* wave_data, RwsdLayout* layout)
{
    const uint32_t subfiles = static_cast<uint32_t>(plan.subfile_waves.size());
    const uint32_t waves = static_cast<uint32_t>(plan.waves.size());
    *layout = RwsdLayout();

    put_tag(file, 0, "RWSD");
    put_be32(file, 4, kBomVersion);
    put_be16(file, 12, static_cast<uint16_t>(kRwsdHeaderSize));
    put_be16(file, 14, 2);
    image_reserve(file, kRwsdChunkTableAt + 2 * kChunkEntrySize);

    // DATA: count, entries, then one record per subfile.
    const uint32_t data = image_append(file, kDataEntries + 8 * subfiles, kChunkAlign);
    layout->data_chunk = data;
    put_tag(file, data, "DATA");
    put_be32(file, data + 8, subfiles);
    for (uint32_t n = 0; n < subfiles; ++n) {
        const uint32_t record = image_append(file, kRwsdRecordSize);
        layout->records.push_back(record);
        put_be32(file, data + kDataEntries + 8 * n, 0x01000000);
        put_be32(file, data + kDataEntries + 8 * n + 4, record - data);
        put_be32(file, record + kRwsdRecordWaveIndex, static_cast<uint32_t>(plan.subfile_waves[n]));
    }
    // Measured before WAVE is appended, so the padding in front of that chunk is not counted here,
    // while the WAVE size below is rounded up to 32 bytes.
    const uint32_t data_size = image_size(*file) - data;
    put_be32(file, data + 4, data_size);

    // WAVE: count, info offsets, info blocks; the frames go to the wave data.
    const uint32_t wave = image_append(file, kWaveOffsets + 4 * waves, kChunkAlign);
    layout->wave_chunk = wave;
    put_tag(file, wave, "WAVE");
    put_be32(file, wave + 8, waves);
    for (uint32_t w = 0; w < waves; ++w) {
        const WaveSpec& spec_wave = plan.waves[w];
        const uint32_t info = image_append(file, kWaveInfoSize);
        // The offset counts from the start of wave_data: three 24-byte waves put into an empty
        // image start at 0, 32 and 64.
        const uint32_t frames_at = append_bytes(wave_data, spec_wave.frames, kChunkAlign);
        layout->wave_infos.push_back(info);
        layout->frame_offsets.push_back(frames_at);
        put_be32(file, wave + kWaveOffsets + 4 * w, info - wave);
        put_u8(file, info + kWaveInfoFormat, spec_wave.format);
        put_u8(file, info + kWaveInfoLoop, spec_wave.loop);
        put_u8(file, info + kWaveInfoChannels, spec_wave.channels);
        put_be16(file, info + kWaveInfoRate, spec_wave.sample_rate);
        // 24 bytes of frames are 3 frames and give 48 nibbles. A remainder of less than 8 bytes
        // adds nothing.
        const uint32_t nibbles = spec_wave.nibble_count != 0
                                     ? spec_wave.nibble_count
                                     : static_cast<uint32_t>(spec_wave.frames.size() / kBytesPerFrame) * kNibblesPerFrame;
        put_be32(file, info + kWaveInfoNibbles, nibbles);
        put_be32(file, info + kWaveInfoFrameOffset, frames_at);
        for (uint32_t j = 0; j < 16; ++j) {
            put_be16(file, info + kWaveInfoCoefficients + 2 * j, static_cast<uint16_t>(spec_wave.coefficients[j]));
        }
    }
    // Appending nothing at the next 32-byte boundary gives the padded end of the chunk. The image
    // is then extended to it, so that the file size written last covers the padding too.
    const uint32_t wave_size = image_append(file, 0, kChunkAlign) - wave;
    image_reserve(file, wave + wave_size);
    put_be32(file, wave + 4, wave_size);

    put_be32(file, kRwsdChunkTableAt, data);
    put_be32(file, kRwsdChunkTableAt + 4, data_size);
    put_be32(file, kRwsdChunkTableAt + kChunkEntrySize, wave);
    put_be32(file, kRwsdChunkTableAt + kChunkEntrySize + 4, wave_size);
    put_be32(file, 8, image_size(*file));
}

// Reads 16 values through coefficients, so at least that many must lie behind the pointer.
// nibble_count stays 0, which leaves build_rwsd to derive it from the frames.
WaveSpec make_wave(const std::vector<uint8_t>& frames, const int16_t* coefficients, uint16_t sample_rate)
{
    WaveSpec wave;
    wave.frames = frames;
    wave.sample_rate = sample_rate;
    for (int j = 0; j < 16; ++j) {
        wave.coefficients[j] = coefficients[j];
    }
    return wave;
}

RwsdSpec single_wave_rwsd(const WaveSpec& wave)
{
    RwsdSpec plan;
    plan.waves.push_back(wave);
    plan.subfile_waves.push_back(0);
    return plan;
}

ByteImage build_sequence_file()
{
    ByteImage file;
    put_tag(&file, 0, "RSEQ");
    put_be32(&file, 4, 0xFEFF0100);
    put_be32(&file, 8, 32);
    put_be16(&file, 12, 16);
    put_be16(&file, 14, 0);
    image_reserve(&file, 32);
    return file;
}

ByteImage build_tagged_file(const char* tag)
{
    ByteImage file;
    put_tag(&file, 0, tag);
    image_reserve(&file, 32);
    return file;
}
