#include "audio/wave_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/dsp_decoder.h"
#include "audio/output_path.h"
#include "audio/wav_header.h"
#include "audio/wave_elsewhere.h"
#include "audio/wave_file.h"
#include "io/console.h"
#include "io/field_readers.h"

namespace {

// RWSD header.
constexpr uint32_t kRwsdBomVersion = 4;     // FE FF 01 02 as one word
constexpr uint32_t kRwsdChunkCount = 14;
constexpr uint32_t kRwsdChunkTable = 16;
constexpr uint32_t kRwsdChunkEntrySize = 8;
constexpr int32_t kRwsdExpectedBomVersion = static_cast<int32_t>(0xFEFF0102u);

// DATA chunk: entry count, then 8-byte entries whose second word locates a record.
constexpr uint32_t kDataEntryCount = 8;
constexpr uint32_t kDataEntryRecord = 16;
constexpr uint32_t kDataEntrySize = 8;
constexpr uint32_t kRecordWaveIndex = 124;

// WAVE chunk: wave count, then one 4-byte info offset per wave.
constexpr uint32_t kWaveCount = 8;
constexpr uint32_t kWaveInfoTable = 12;
constexpr uint32_t kWaveInfoEntrySize = 4;

// Wave info block.
constexpr uint32_t kInfoFormat = 0;
constexpr uint32_t kInfoLoopFlag = 1;
constexpr uint32_t kInfoChannels = 2;
constexpr uint32_t kInfoSampleRate = 4;
constexpr uint32_t kInfoNibbleCount = 12;
constexpr uint32_t kInfoFrameOffset = 20;
constexpr uint32_t kInfoCoefficients = 60;

constexpr int32_t kFormatGcAdpcm = 2;
constexpr int32_t kNibblesPerFrame = 16;
constexpr int kTagLength = 4;

// Directory standing in for a sound without a group.
constexpr const char* kNoGroupName = "NOGROUPNAME";
// Extension of the output files.
constexpr const char* kWavExtension = ".wav";
// Two separators, the extension and the terminating NUL.
constexpr size_t kPathOverhead = 7;

// Reads a 4-byte tag into a zeroed 5-byte buffer; false when fewer than 4 bytes came.
bool read_tag(char* tag, uint32_t position, WindowedReader* reader)
{
    std::memset(tag, 0, kTagLength + 1);
    return reader_read(reinterpret_cast<uint8_t*>(tag), reader_offset(position), kTagLength, reader) ==
           static_cast<uint32_t>(kTagLength);
}

// Whole frames that lie inside the file from first_frame on.
int64_t frames_in_file(uint32_t first_frame, int32_t file_length)
{
    if (file_length < 0 || first_frame >= 0x80000000u ||
        static_cast<int64_t>(first_frame) >= file_length) {
        return 0;
    }
    return (file_length - static_cast<int64_t>(first_frame)) / kBytesPerFrame;
}

// The file path PLAYER/GROUP/SOUND.wav, each name made one component; the directory part
// ends at *group_end. Null when out of memory.
char* build_output_path(const char* player, const char* group, const char* sound, size_t* player_end,
                        size_t* group_end)
{
    const size_t length = path_component_length(player) + path_component_length(group) +
                          path_component_length(sound) + kPathOverhead;
    char* path = static_cast<char*>(std::calloc(length, 1));
    if (path == nullptr) {
        return nullptr;
    }
    char* end = put_path_component(path, player);
    *player_end = static_cast<size_t>(end - path);
    *end++ = path_separator();
    end = put_path_component(end, group);
    *group_end = static_cast<size_t>(end - path);
    *end++ = path_separator();
    end = put_path_component(end, sound);
    std::memcpy(end, kWavExtension, std::strlen(kWavExtension));
    return path;
}

// Makes or removes the directory that the first length bytes of path name.
void directory_part(char* path, size_t length, bool make, bool* made)
{
    const char at = path[length];
    path[length] = 0;
    if (make) {
        *made = make_directory(path);
    } else if (*made) {
        remove_directory(path);
    }
    path[length] = at;
}

// Writes the first values of block to out in one call; false when they did not all go.
bool write_block(const int16_t* block, size_t values, FILE* out)
{
    return std::fwrite(block, sizeof *block, values, out) == values;
}

}  // namespace

void make_wave_directories(WaveFileFacts* facts)
{
    directory_part(facts->path, facts->player_end, true, &facts->made_player_directory);
    directory_part(facts->path, facts->group_end, true, &facts->made_group_directory);
}

void remove_wave_directories(WaveFileFacts* facts)
{
    directory_part(facts->path, facts->group_end, false, &facts->made_group_directory);
    directory_part(facts->path, facts->player_end, false, &facts->made_player_directory);
}

void release_wave_file_facts(WaveFileFacts* facts)
{
    std::free(facts->path);
    facts->path = nullptr;
}

bool write_wave_blocks(FILE* out, WaveFile* wave, int16_t* block, size_t capacity, WindowedReader* reader)
{
    // The first block holds the header, so there is always one to write.
    bool written = true;
    size_t used = wave_file_fill(wave, block, capacity, reader);
    while (used > 0 && written) {
        written = write_block(block, used, out);
        used = written ? wave_file_fill(wave, block, capacity, reader) : 0;
    }
    return written;
}

int write_wave_file(const WaveFileFacts* facts, WindowedReader* reader)
{
    const char* path = facts->path;
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        console_error("error opening %s for writing\n", path);
        return 1;
    }
    // Only whole blocks are written, so a buffer of the stream's own would just copy them.
    std::setvbuf(out, nullptr, _IONBF, 0);

    // The web page's walker writes just the header: the page makes the samples when they are
    // wanted.
    const int32_t decoded_count =
        wave_made_elsewhere(facts->first_frame, facts->sample_count, facts->coefficients) ? 0 : facts->sample_count;
    WaveFile wave;
    wave_file_start(&wave, facts->header, facts->first_frame, decoded_count, facts->coefficients);
    // The block is too large for a stack, and one call at a time uses it: only the walk writes here.
    static int16_t block[kWaveOutputBlockValues];
    const bool written = write_wave_blocks(out, &wave, block, kWaveOutputBlockValues, reader);
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        console_error("error writing %s\n", path);
        std::remove(path);
        return 1;
    }
    return 0;
}

int find_wave_file(const char* sound_name, const char* group_name, const char* player_name, uint32_t rwsd_offset,
                   uint32_t wave_data_offset, int32_t subfile_index, WindowedReader* reader, WaveFileFacts* facts)
{
    char tag[kTagLength + 1];
    if (!read_tag(tag, rwsd_offset, reader)) {
        return kWaveFailed;
    }
    if (std::memcmp(tag, "RWSD", kTagLength) != 0) {
        if (std::memcmp(tag, "RSEQ", kTagLength) == 0) {
            console_print("\tskipping sequence");
            return kWavePassedOver;
        }
        console_error("don't know about %s\n", tag);
        return kWaveFailed;
    }
    if (read_be32_at(rwsd_offset + kRwsdBomVersion, reader) != kRwsdExpectedBomVersion) {
        console_error("header format error\n");
        return kWaveFailed;
    }

    const int32_t chunk_count = read_be16(reader_offset(rwsd_offset + kRwsdChunkCount), reader);
    bool have_data = false;
    bool have_wave = false;
    uint32_t data_chunk = 0;
    uint32_t wave_chunk = 0;
    for (int32_t i = 0; i < chunk_count; ++i) {
        char chunk_tag[kTagLength + 1];
        const uint32_t entry = rwsd_offset + kRwsdChunkTable + kRwsdChunkEntrySize * static_cast<uint32_t>(i);
        const uint32_t chunk = rwsd_offset + static_cast<uint32_t>(read_be32_at(entry, reader));
        if (!read_tag(chunk_tag, chunk, reader)) {
            return kWaveFailed;
        }
        if (std::memcmp(chunk_tag, "DATA", kTagLength) == 0) {
            data_chunk = chunk;
            have_data = true;
        } else if (std::memcmp(chunk_tag, "WAVE", kTagLength) == 0) {
            wave_chunk = chunk;
            have_wave = true;
        } else {
            console_error("unknown chunk %s\n", chunk_tag);
            return kWaveFailed;
        }
    }
    if (!have_data) {
        console_error("missing DATA or WAVE\n");
        return kWaveFailed;
    }

    const int32_t entry_count = read_be32_at(data_chunk + kDataEntryCount, reader);
    if (subfile_index < 0 || subfile_index >= entry_count) {
        console_error("subfile number %d out of DATA range [0..%d)\n", subfile_index, entry_count);
        return kWaveFailed;
    }
    if (!have_wave) {
        console_error("missing DATA or WAVE\n");
        return kWaveFailed;
    }

    const uint32_t record_offset = static_cast<uint32_t>(
        read_be32_at(data_chunk + kDataEntryRecord + kDataEntrySize * static_cast<uint32_t>(subfile_index), reader));
    const int32_t wave_index = read_be32_at(data_chunk + record_offset + kRecordWaveIndex, reader);
    const int32_t wave_count = read_be32_at(wave_chunk + kWaveCount, reader);
    if (wave_index < 0 || wave_index >= wave_count) {
        console_error("wave number %d out of WAVE range [0..%d)\n", wave_index, wave_count);
        return kWaveFailed;
    }

    const uint32_t info = wave_chunk + static_cast<uint32_t>(read_be32_at(
        wave_chunk + kWaveInfoTable + kWaveInfoEntrySize * static_cast<uint32_t>(wave_index), reader));
    const uint32_t first_frame = wave_data_offset + static_cast<uint32_t>(read_be32_at(info + kInfoFrameOffset, reader));

    if (read_byte(reader_offset(info + kInfoFormat), reader) != kFormatGcAdpcm) {
        console_print("\tnot GC ADPCM, skipping\n");
        return kWavePassedOver;
    }
    if (read_byte(reader_offset(info + kInfoLoopFlag), reader) != 0) {
        console_print("\tlooping not supported\n");
    }
    const int32_t channels = read_byte(reader_offset(info + kInfoChannels), reader);
    if (channels != 1) {
        console_print("\tonly mono supported, has %d channels, skipping\n", channels);
        return kWavePassedOver;
    }
    const int32_t sample_rate = read_be16(reader_offset(info + kInfoSampleRate), reader) & 0xFFFF;
    const int32_t nibble_count = read_be32_at(info + kInfoNibbleCount, reader);
    // A negative length announces nothing: no header may promise data that never comes.
    int32_t sample_count = nibble_count < 0 ? 0 : (nibble_count / kNibblesPerFrame) * kSamplesPerFrame;

    int16_t coefficients[kCoefficientCount];
    for (uint32_t j = 0; j < static_cast<uint32_t>(kCoefficientCount); ++j) {
        coefficients[j] = static_cast<int16_t>(read_be16(reader_offset(info + kInfoCoefficients + 2 * j), reader));
    }

    // Frames beyond the end of the archive are not made up from unreadable bytes.
    const int64_t available = frames_in_file(first_frame, reader_size(reader));
    if (sample_count > available * kSamplesPerFrame) {
        const int32_t kept = static_cast<int32_t>(available * kSamplesPerFrame);
        console_print("\twave data runs past the end of the file, keeping %d of %d samples\n", kept,
                      sample_count);
        sample_count = kept;
    }

    build_wav_header(facts->header, sample_count, sample_rate, channels);
    facts->first_frame = first_frame;
    facts->sample_count = sample_count;
    std::memcpy(facts->coefficients, coefficients, sizeof facts->coefficients);
    facts->made_player_directory = false;
    facts->made_group_directory = false;

    const char* group = group_name != nullptr ? group_name : kNoGroupName;
    facts->path = build_output_path(player_name, group, sound_name, &facts->player_end, &facts->group_end);
    if (facts->path == nullptr) {
        console_error("out of memory\n");
        return kWaveFailed;
    }
    return kWaveFound;
}

int dump_wave_sound(const char* sound_name, const char* group_name, const char* player_name,
                    uint32_t rwsd_offset, uint32_t wave_data_offset, int32_t subfile_index,
                    WindowedReader* reader)
{
    WaveFileFacts facts;
    const int found =
        find_wave_file(sound_name, group_name, player_name, rwsd_offset, wave_data_offset, subfile_index, reader, &facts);
    if (found != kWaveFound) {
        return found;
    }
    make_wave_directories(&facts);
    const int result = write_wave_file(&facts, reader);
    release_wave_file_facts(&facts);
    return result;
}
