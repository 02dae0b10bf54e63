// dump_wave_sound called directly: an archive is built in a scratch directory, the call runs
// with an empty scratch directory as the current directory, and then its result, everything it
// printed on either stream and every directory and file it made are compared with what they
// must be, byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "audio/wave_dump.h"
#include "io/windowed_reader.h"
#include "testkit/adpcm_encoder.h"
#include "testkit/byte_image.h"
#include "testkit/pcm_synth.h"
#include "testkit/rwsd_builder.h"
#include "tests/support/capture.h"
#include "tests/support/test_files.h"
#include "tests/support/write_block.h"

namespace {

// Bytes in front of the wave-sound file, so that offsets from R and from the archive differ.
constexpr uint32_t kLeadIn = 0x60;
// Filler of the lead-in: no zeros, no tag.
constexpr uint8_t kLeadInByte = 0xA5;
// Chunk-table entries made room for beyond the two that the builder writes.
constexpr uint32_t kExtraChunkEntries = 4;
constexpr uint32_t kChunkEntrySize = 8;
constexpr uint32_t kChunkAlign = 32;
// The builder's header and two-entry chunk table, which stay in front when the chunks move back.
constexpr uint32_t kBuiltTableEnd = kRwsdChunkTableAt + 2 * kChunkEntrySize;
// How far the chunks move back to make that room.
constexpr uint32_t kChunkShift = kExtraChunkEntries * kChunkEntrySize;
// Gap between the end of the wave-sound file and the wave data.
constexpr uint32_t kWaveDataGap = 0x40;

// Fields of the wave-sound header and of the DATA and WAVE chunks that the tests change.
constexpr uint32_t kRwsdBomVersionAt = 4;
constexpr uint32_t kRwsdChunkCountAt = 14;
constexpr uint32_t kChunkSizeAt = 4;
constexpr uint32_t kChunkCountAt = 8;  // entry count of DATA, wave count of WAVE
constexpr uint32_t kEmptyChunkSize = 16;

// One GC ADPCM frame: 8 bytes, 14 samples.
constexpr uint32_t kFrameBytes = 8;
constexpr int32_t kFrameSamples = 14;
constexpr uint32_t kNibblesPerFrame = 16;

// The 44-byte header of 14 mono samples at 1000 Hz, as a WAV file must hold it.
const uint8_t kHeaderOfOneFrameAt1000Hz[44] = {
    0x52, 0x49, 0x46, 0x46, 0x40, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
    0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xD0, 0x07,
    0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x1C, 0x00, 0x00, 0x00};

// ---------------------------------------------------------------------------------------------
// Test material

// An archive holding one wave-sound file at rwsd and its wave data at wave_data, with the
// absolute positions of the parts that the tests change.
struct TestArchive {
    ByteImage image;
    uint32_t rwsd = 0;
    uint32_t wave_data = 0;
    uint32_t data_chunk = 0;
    uint32_t wave_chunk = 0;
    std::vector<uint32_t> records;  // record of each subfile
    std::vector<uint32_t> infos;    // info block of each wave
    std::vector<uint32_t> frames;   // first frame of each wave
};

// Builds the wave-sound file into an archive; its chunks move back to leave spare chunk-table entries.
TestArchive make_archive(const RwsdSpec& description)
{
    ByteImage file;
    ByteImage waves;
    RwsdLayout layout;
    build_rwsd(description, &file, &waves, &layout);
    EXPECT_GE(layout.data_chunk, kBuiltTableEnd);
    EXPECT_GE(layout.wave_chunk, kBuiltTableEnd);

    TestArchive archive;
    for (uint32_t at = 0; at < kLeadIn; ++at) {
        put_u8(&archive.image, at, kLeadInByte);
    }
    archive.rwsd = kLeadIn;
    const uint32_t r = archive.rwsd;
    put_bytes(&archive.image, r, file.bytes.data(), kBuiltTableEnd);
    put_bytes(&archive.image, r + kBuiltTableEnd + kChunkShift, file.bytes.data() + kBuiltTableEnd,
              image_size(file) - kBuiltTableEnd);
    put_be32(&archive.image, r + kRwsdChunkTableAt, layout.data_chunk + kChunkShift);
    put_be32(&archive.image, r + kRwsdChunkTableAt + kChunkEntrySize, layout.wave_chunk + kChunkShift);

    archive.data_chunk = r + kChunkShift + layout.data_chunk;
    archive.wave_chunk = r + kChunkShift + layout.wave_chunk;
    for (uint32_t record : layout.records) {
        archive.records.push_back(r + kChunkShift + record);
    }
    for (uint32_t info : layout.wave_infos) {
        archive.infos.push_back(r + kChunkShift + info);
    }
    archive.wave_data = image_append(&archive.image, 0, kChunkAlign) + kWaveDataGap;
    put_bytes(&archive.image, archive.wave_data, waves.bytes.data(), image_size(waves));
    for (uint32_t frame : layout.frame_offsets) {
        archive.frames.push_back(archive.wave_data + frame);
    }
    return archive;
}

// Appends a chunk of 16 bytes with the given tag and count word; returns its absolute position.
uint32_t append_chunk(TestArchive* archive, const char* tag, uint32_t count)
{
    const uint32_t at = image_append(&archive->image, kEmptyChunkSize, kChunkAlign);
    put_tag(&archive->image, at, tag);
    put_be32(&archive->image, at + kChunkSizeAt, kEmptyChunkSize);
    put_be32(&archive->image, at + kChunkCountAt, count);
    return at;
}

// Makes the chunk table list exactly the chunks at the given absolute positions, in that order.
void set_chunk_table(TestArchive* archive, const std::vector<uint32_t>& chunks)
{
    ASSERT_LE(chunks.size(), 2 + kExtraChunkEntries);
    const uint32_t r = archive->rwsd;
    put_be16(&archive->image, r + kRwsdChunkCountAt, static_cast<uint16_t>(chunks.size()));
    for (uint32_t i = 0; i < chunks.size(); ++i) {
        put_be32(&archive->image, r + kRwsdChunkTableAt + kChunkEntrySize * i, chunks[i] - r);
        put_be32(&archive->image, r + kRwsdChunkTableAt + kChunkEntrySize * i + 4, kEmptyChunkSize);
    }
}

// A chirp from f0 to f1 Hz over count samples at 32 kHz, fading out, encoded as GC ADPCM.
AdpcmWave encoded_chirp(int32_t count, double f0, double f1)
{
    std::vector<int16_t> pcm = pcm_chirp(f0, f1, 32000, count, 0.8);
    pcm_apply_decay(&pcm, count);
    return adpcm_encode(pcm);
}

// The wave's frames and coefficients at the given rate, mono and without a loop.
WaveSpec wave_of(const AdpcmWave& wave, uint16_t sample_rate)
{
    return make_wave(wave.frames, wave.coefficients, sample_rate);
}

// A wave-sound file of one wave and one subfile.
TestArchive one_wave_archive(const AdpcmWave& wave, uint16_t sample_rate)
{
    return make_archive(single_wave_rwsd(wave_of(wave, sample_rate)));
}

// Appends value as little-endian 16 bits.
void append_le16(std::string* bytes, uint32_t value)
{
    bytes->push_back(static_cast<char>(value & 0xFF));
    bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Appends value as little-endian 32 bits.
void append_le32(std::string* bytes, uint32_t value)
{
    append_le16(bytes, value & 0xFFFF);
    append_le16(bytes, value >> 16);
}

// The 44-byte header of a mono 16-bit PCM WAV file of sample_count samples.
std::string wav_header(uint32_t sample_count, uint32_t sample_rate)
{
    const uint32_t data_size = sample_count * 2;
    std::string header = "RIFF";
    append_le32(&header, data_size + 36);
    header += "WAVEfmt ";
    append_le32(&header, 16);           // format chunk length
    append_le16(&header, 1);            // integer PCM
    append_le16(&header, 1);            // channels
    append_le32(&header, sample_rate);
    append_le32(&header, sample_rate * 2);
    append_le16(&header, 2);            // block align
    append_le16(&header, 16);           // bits per sample
    header += "data";
    append_le32(&header, data_size);
    return header;
}

// The whole WAV file of the first count samples of decoded.
std::string wav_file(const std::vector<int16_t>& decoded, int32_t count, uint32_t sample_rate)
{
    std::string bytes = wav_header(static_cast<uint32_t>(count), sample_rate);
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(decoded.size()); ++i) {
        append_le16(&bytes, static_cast<uint16_t>(decoded[static_cast<size_t>(i)]));
    }
    return bytes;
}

// A directory entry of list_tree.
TreeEntry dir_entry(const std::string& path)
{
    return TreeEntry{path, true, 0};
}

// A file entry of list_tree.
TreeEntry file_entry(const std::string& path, size_t size)
{
    return TreeEntry{path, false, static_cast<long long>(size)};
}

// The tree of one written file: PLAYER, PLAYER/GROUP and the file.
std::vector<TreeEntry> one_file_tree(const std::string& group_dir, const std::string& file, size_t size)
{
    const std::string player_dir = group_dir.substr(0, group_dir.find('/'));
    return {dir_entry(player_dir), dir_entry(group_dir), file_entry(file, size)};
}

// Makes a directory; false when it could not be made.
bool make_dir(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0;
}

// ---------------------------------------------------------------------------------------------
// Calling the function

// The arguments of one call, with the usual names.
struct DumpCall {
    const char* sound = "SOUND";
    const char* group = "GROUP";
    const char* player = "PLAYER";
    uint32_t rwsd = 0;
    uint32_t wave_data = 0;
    int32_t subfile = 0;
};

// What one call did.
struct DumpRun {
    int result = -1;
    std::string out;
    std::string err;
};

// A call on the archive's wave-sound file and wave data for the given subfile.
DumpCall call_for(const TestArchive& archive, int32_t subfile = 0)
{
    DumpCall call;
    call.rwsd = archive.rwsd;
    call.wave_data = archive.wave_data;
    call.subfile = subfile;
    return call;
}

// Makes the call on an open archive.
int call_dump(const DumpCall& call, WindowedReader* reader)
{
    return dump_wave_sound(call.sound, call.group, call.player, call.rwsd, call.wave_data, call.subfile, reader);
}

// A scratch directory holding the archive file and, beside it, the working directory the calls
// run in, so that the archive never shows among the files a call made.
class WaveDumpTest : public testing::Test {
protected:
    void SetUp() override
    {
        base_ = make_temp_dir("wave_dump");
        archive_path_ = join_path(base_, "archive.brsar");
        work_ = join_path(base_, "work");
        ASSERT_TRUE(make_dir(work_));
    }

    void TearDown() override { remove_tree(base_); }

    // Empties the working directory for the next case of a table.
    void reset_work_dir()
    {
        remove_tree(work_);
        ASSERT_TRUE(make_dir(work_));
    }

    // Saves the image and runs the call with the working directory as the current directory.
    DumpRun dump(const ByteImage& image, const DumpCall& call)
    {
        DumpRun run;
        if (!save_image(image, archive_path_)) {
            ADD_FAILURE() << "cannot save " << archive_path_;
            return run;
        }
        WindowedReader* reader = reader_open(archive_path_.c_str());
        if (reader == nullptr) {
            ADD_FAILURE() << "cannot open " << archive_path_;
            return run;
        }
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr || chdir(work_.c_str()) != 0) {
            ADD_FAILURE() << "cannot change to " << work_;
            reader_close(reader);
            return run;
        }
        const CapturedOutput captured = capture_output([&] { return call_dump(call, reader); }, &run.result);
        EXPECT_EQ(chdir(cwd), 0);
        reader_close(reader);
        EXPECT_TRUE(captured.ok) << "standard output and error were not captured";
        run.out = captured.out;
        run.err = captured.err;
        return run;
    }

    // Runs the call in a child process whose files may not grow beyond file_limit bytes.
    // result is the child's exit status, or -1 when it did not exit by itself.
    DumpRun dump_with_file_limit(const ByteImage& image, const DumpCall& call, rlim_t file_limit)
    {
        DumpRun run;
        if (!save_image(image, archive_path_)) {
            ADD_FAILURE() << "cannot save " << archive_path_;
            return run;
        }
        const std::string archive_path = archive_path_;
        const std::string work = work_;
        const CapturedOutput captured = capture_output(
            [&] {
                const pid_t child = fork();
                if (child == 0) {
                    // A hung call ends the child rather than the test run.
                    alarm(60);
                    WindowedReader* reader = reader_open(archive_path.c_str());
                    if (reader == nullptr || chdir(work.c_str()) != 0) {
                        _exit(100);
                    }
                    // Writing past the limit then fails with EFBIG instead of killing the child.
                    signal(SIGXFSZ, SIG_IGN);
                    struct rlimit limit;
                    limit.rlim_cur = file_limit;
                    limit.rlim_max = file_limit;
                    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                        _exit(101);
                    }
                    const int result = call_dump(call, reader);
                    std::fflush(stdout);
                    _exit(result);
                }
                int status = 0;
                if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
                    return -1;
                }
                return WEXITSTATUS(status);
            },
            &run.result);
        EXPECT_TRUE(captured.ok) << "standard output and error were not captured";
        run.out = captured.out;
        run.err = captured.err;
        return run;
    }

    // Everything below the working directory.
    std::vector<TreeEntry> made() const { return list_tree(work_); }

    // The content of a file below the working directory.
    std::string made_file(const std::string& path) const { return read_file(join_path(work_, path)); }

    std::string base_;
    std::string archive_path_;
    std::string work_;
};

// ---------------------------------------------------------------------------------------------
// Failures and passed-over sounds: the result, the message on its stream, nothing on disk

// Two waves of 5 and 7 frames; subfile 0 names wave 1 and subfile 1 names wave 0.
TestArchive two_wave_archive()
{
    static const AdpcmWave first = encoded_chirp(5 * kFrameSamples, 300.0, 900.0);
    static const AdpcmWave second = encoded_chirp(7 * kFrameSamples, 2000.0, 500.0);
    RwsdSpec description;
    description.waves.push_back(wave_of(first, 32000));
    description.waves.push_back(wave_of(second, 22050));
    description.subfile_waves = {1, 0};
    return make_archive(description);
}

// One row of the failure table: how the archive or the call is damaged and what must follow.
struct FailureCase {
    const char* condition;
    void (*damage)(TestArchive* archive, DumpCall* call);
    int result;
    const char* out;
    const char* err;
};

const FailureCase kFailureCases[] = {
    // The wave-sound file's tag.
    {"offset at the end of the file",
     [](TestArchive* a, DumpCall* c) { c->rwsd = image_size(a->image); }, 1, "", ""},
    {"offset past the end of the file",
     [](TestArchive* a, DumpCall* c) { c->rwsd = image_size(a->image) + 1000; }, 1, "", ""},
    {"offset on the last 3 bytes, which begin like a tag",
     [](TestArchive* a, DumpCall* c) {
         c->rwsd = image_size(a->image) - 3;
         put_bytes(&a->image, c->rwsd, "RWS", 3);
     },
     1, "", ""},
    {"offset on the last byte", [](TestArchive* a, DumpCall* c) { c->rwsd = image_size(a->image) - 1; }, 1, "", ""},
    {"offset 0x80000000", [](TestArchive*, DumpCall* c) { c->rwsd = 0x80000000u; }, 1, "", ""},
    {"offset 0xFFFFFFFE", [](TestArchive*, DumpCall* c) { c->rwsd = 0xFFFFFFFEu; }, 1, "", ""},
    {"sequence file",
     [](TestArchive* a, DumpCall*) {
         const ByteImage sequence = build_sequence_file();
         put_bytes(&a->image, a->rwsd, sequence.bytes.data(), image_size(sequence));
     },
     0, "\tskipping sequence", ""},
    {"another tag", [](TestArchive* a, DumpCall*) { put_tag(&a->image, a->rwsd, "RIFF"); }, 1, "",
     "don't know about RIFF\n"},
    {"tag in lower case", [](TestArchive* a, DumpCall*) { put_tag(&a->image, a->rwsd, "rwsd"); }, 1, "",
     "don't know about rwsd\n"},
    {"tag whose first byte is zero", [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->rwsd, 0); }, 1, "",
     "don't know about \n"},
    {"tag with a zero byte inside", [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->rwsd + 2, 0); }, 1, "",
     "don't know about RW\n"},
    // Byte order mark and version.
    {"version 1.1", [](TestArchive* a, DumpCall*) { put_be32(&a->image, a->rwsd + kRwsdBomVersionAt, 0xFEFF0101); },
     1, "", "header format error\n"},
    {"byte order mark FF FE",
     [](TestArchive* a, DumpCall*) { put_be32(&a->image, a->rwsd + kRwsdBomVersionAt, 0xFFFE0102); }, 1, "",
     "header format error\n"},
    // The chunk table.
    {"chunk at the end of the file",
     [](TestArchive* a, DumpCall*) { set_chunk_table(a, {image_size(a->image), a->wave_chunk}); }, 1, "", ""},
    {"chunk tag cut by the end of the file",
     [](TestArchive* a, DumpCall*) { set_chunk_table(a, {a->data_chunk, image_size(a->image) - 2}); }, 1, "", ""},
    {"chunk offset wrapping to 0x80000000",
     [](TestArchive* a, DumpCall*) { set_chunk_table(a, {a->data_chunk, 0x80000000u}); }, 1, "", ""},
    {"unknown chunk first", [](TestArchive* a, DumpCall*) { put_tag(&a->image, a->data_chunk, "DATX"); }, 1, "",
     "unknown chunk DATX\n"},
    {"unknown chunk after DATA and WAVE",
     [](TestArchive* a, DumpCall*) {
         const uint32_t other = append_chunk(a, "INFO", 1);
         set_chunk_table(a, {a->data_chunk, a->wave_chunk, other});
     },
     1, "", "unknown chunk INFO\n"},
    {"chunk with an empty tag", [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->wave_chunk, 0); }, 1, "",
     "unknown chunk \n"},
    {"chunk count 0", [](TestArchive* a, DumpCall*) { put_be16(&a->image, a->rwsd + kRwsdChunkCountAt, 0); }, 1,
     "", "missing DATA or WAVE\n"},
    {"chunk count 0x8000",
     [](TestArchive* a, DumpCall*) { put_be16(&a->image, a->rwsd + kRwsdChunkCountAt, 0x8000); }, 1, "",
     "missing DATA or WAVE\n"},
    {"chunk count 0xFFFF",
     [](TestArchive* a, DumpCall*) { put_be16(&a->image, a->rwsd + kRwsdChunkCountAt, 0xFFFF); }, 1, "",
     "missing DATA or WAVE\n"},
    {"no DATA chunk", [](TestArchive* a, DumpCall*) { set_chunk_table(a, {a->wave_chunk}); }, 1, "",
     "missing DATA or WAVE\n"},
    {"no DATA chunk, subfile outside any range",
     [](TestArchive* a, DumpCall* c) {
         set_chunk_table(a, {a->wave_chunk});
         c->subfile = 7;
     },
     1, "", "missing DATA or WAVE\n"},
    {"no WAVE chunk, subfile inside the DATA range",
     [](TestArchive* a, DumpCall* c) {
         set_chunk_table(a, {a->data_chunk});
         c->subfile = 1;
     },
     1, "", "missing DATA or WAVE\n"},
    {"no WAVE chunk, subfile outside the DATA range",
     [](TestArchive* a, DumpCall* c) {
         set_chunk_table(a, {a->data_chunk});
         c->subfile = 2;
     },
     1, "", "subfile number 2 out of DATA range [0..2)\n"},
    // The DATA chunk.
    {"subfile -1", [](TestArchive*, DumpCall* c) { c->subfile = -1; }, 1, "",
     "subfile number -1 out of DATA range [0..2)\n"},
    {"subfile equal to the entry count", [](TestArchive*, DumpCall* c) { c->subfile = 2; }, 1, "",
     "subfile number 2 out of DATA range [0..2)\n"},
    {"subfile -2147483648", [](TestArchive*, DumpCall* c) { c->subfile = INT32_MIN; }, 1, "",
     "subfile number -2147483648 out of DATA range [0..2)\n"},
    {"entry count 0", [](TestArchive* a, DumpCall*) { put_be32(&a->image, a->data_chunk + kChunkCountAt, 0); }, 1,
     "", "subfile number 0 out of DATA range [0..0)\n"},
    {"entry count 0x80000000",
     [](TestArchive* a, DumpCall*) { put_be32(&a->image, a->data_chunk + kChunkCountAt, 0x80000000u); }, 1, "",
     "subfile number 0 out of DATA range [0..-2147483648)\n"},
    {"entry count 0xFFFFFFFF",
     [](TestArchive* a, DumpCall*) { put_be32(&a->image, a->data_chunk + kChunkCountAt, 0xFFFFFFFFu); }, 1, "",
     "subfile number 0 out of DATA range [0..-1)\n"},
    {"later of two DATA chunks has no entries",
     [](TestArchive* a, DumpCall*) {
         const uint32_t empty = append_chunk(a, "DATA", 0);
         set_chunk_table(a, {a->data_chunk, a->wave_chunk, empty});
     },
     1, "", "subfile number 0 out of DATA range [0..0)\n"},
    // The WAVE chunk.
    {"wave index equal to the wave count",
     [](TestArchive* a, DumpCall*) { put_be32(&a->image, a->records[0] + kRwsdRecordWaveIndex, 2); }, 1, "",
     "wave number 2 out of WAVE range [0..2)\n"},
    {"wave index -1",
     [](TestArchive* a, DumpCall*) { put_be32(&a->image, a->records[0] + kRwsdRecordWaveIndex, 0xFFFFFFFFu); }, 1,
     "", "wave number -1 out of WAVE range [0..2)\n"},
    {"wave count 0x80000000",
     [](TestArchive* a, DumpCall*) { put_be32(&a->image, a->wave_chunk + kChunkCountAt, 0x80000000u); }, 1, "",
     "wave number 1 out of WAVE range [0..-2147483648)\n"},
    {"later of two WAVE chunks has no waves",
     [](TestArchive* a, DumpCall*) {
         const uint32_t empty = append_chunk(a, "WAVE", 0);
         set_chunk_table(a, {a->data_chunk, a->wave_chunk, empty});
     },
     1, "", "wave number 1 out of WAVE range [0..0)\n"},
    // The wave info block of wave 1, which subfile 0 names.
    {"format 0", [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->infos[1] + kWaveInfoFormat, 0); }, 0,
     "\tnot GC ADPCM, skipping\n", ""},
    {"format 1", [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->infos[1] + kWaveInfoFormat, 1); }, 0,
     "\tnot GC ADPCM, skipping\n", ""},
    {"format byte 0xFF", [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->infos[1] + kWaveInfoFormat, 0xFF); },
     0, "\tnot GC ADPCM, skipping\n", ""},
    {"looping wave of format 1, stereo",
     [](TestArchive* a, DumpCall*) {
         put_u8(&a->image, a->infos[1] + kWaveInfoFormat, 1);
         put_u8(&a->image, a->infos[1] + kWaveInfoLoop, 1);
         put_u8(&a->image, a->infos[1] + kWaveInfoChannels, 2);
     },
     0, "\tnot GC ADPCM, skipping\n", ""},
    {"looping stereo wave",
     [](TestArchive* a, DumpCall*) {
         put_u8(&a->image, a->infos[1] + kWaveInfoLoop, 1);
         put_u8(&a->image, a->infos[1] + kWaveInfoChannels, 2);
     },
     0, "\tlooping not supported\n\tonly mono supported, has 2 channels, skipping\n", ""},
    {"stereo wave", [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->infos[1] + kWaveInfoChannels, 2); }, 0,
     "\tonly mono supported, has 2 channels, skipping\n", ""},
    {"no channels", [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->infos[1] + kWaveInfoChannels, 0); }, 0,
     "\tonly mono supported, has 0 channels, skipping\n", ""},
    {"channel byte 0xFF",
     [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->infos[1] + kWaveInfoChannels, 0xFF); }, 0,
     "\tonly mono supported, has -1 channels, skipping\n", ""},
    {"channel byte 0x80",
     [](TestArchive* a, DumpCall*) { put_u8(&a->image, a->infos[1] + kWaveInfoChannels, 0x80); }, 0,
     "\tonly mono supported, has -128 channels, skipping\n", ""},
};

TEST_F(WaveDumpTest, FailuresAndPassedOverSoundsMakeNothing)
{
    for (const FailureCase& row : kFailureCases) {
        SCOPED_TRACE(row.condition);
        reset_work_dir();
        TestArchive archive = two_wave_archive();
        DumpCall call = call_for(archive);
        row.damage(&archive, &call);
        const DumpRun run = dump(archive.image, call);
        EXPECT_EQ(run.result, row.result);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(made(), std::vector<TreeEntry>());
    }
}

// The undamaged archive of the failure table writes its files: the failures above come from
// the damage alone.
TEST_F(WaveDumpTest, UndamagedTwoWaveArchiveWritesEachSubfilesWave)
{
    const TestArchive archive = two_wave_archive();
    DumpCall first = call_for(archive, 0);
    first.sound = "zero";
    DumpCall second = call_for(archive, 1);
    second.sound = "one";
    const DumpRun run_first = dump(archive.image, first);
    const DumpRun run_second = dump(archive.image, second);
    EXPECT_EQ(run_first.result, 0);
    EXPECT_EQ(run_second.result, 0);
    EXPECT_EQ(run_first.out + run_first.err + run_second.out + run_second.err, "");
    // Wave 1 has 7 frames at 22050 Hz, wave 0 five frames at 32000 Hz.
    EXPECT_EQ(made(), (std::vector<TreeEntry>{dir_entry("PLAYER"), dir_entry("PLAYER/GROUP"),
                                              file_entry("PLAYER/GROUP/one.wav", 44 + 2 * 5 * 14),
                                              file_entry("PLAYER/GROUP/zero.wav", 44 + 2 * 7 * 14)}));
    EXPECT_EQ(made_file("PLAYER/GROUP/zero.wav").substr(0, 44), wav_header(7 * 14, 22050));
    EXPECT_EQ(made_file("PLAYER/GROUP/one.wav").substr(0, 44), wav_header(5 * 14, 32000));
}

// ---------------------------------------------------------------------------------------------
// Written files

TEST_F(WaveDumpTest, MonoWaveFileHoldsHeaderThenDecodedSamples)
{
    // Over a second of sound, so that the frames run through many read windows; 48000 Hz has
    // the top bit of its 16-bit field set.
    const AdpcmWave wave = encoded_chirp(50000, 100.0, 6000.0);
    const TestArchive archive = one_wave_archive(wave, 48000);
    const DumpRun run = dump(archive.image, call_for(archive));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const std::string expected = wav_file(wave.decoded, wave.sample_count, 48000);
    EXPECT_EQ(made(), one_file_tree("PLAYER/GROUP", "PLAYER/GROUP/SOUND.wav", expected.size()));
    EXPECT_TRUE(made_file("PLAYER/GROUP/SOUND.wav") == expected) << "file content differs";
}

// Sounds around the block each file is written from: the 22 header values and 18,723 frames
// fill it exactly, later blocks take 18,724 frames and end 8 values short. Each row's file must
// be the decoder's output whole, the rows just past a full block written in two or three writes.
TEST_F(WaveDumpTest, LongSoundsAroundTheWriteBlockAreWrittenWhole)
{
    struct LongCase {
        const char* what;
        int32_t frames;
    };
    const LongCase cases[] = {
        {"header and frames fill the first block", kFirstBlockFrames},
        {"one frame past the first block", kFirstBlockFrames + 1},
        {"second block filled as far as frames go", kFirstBlockFrames + kLaterBlockFrames},
        {"one frame past the second block", kFirstBlockFrames + kLaterBlockFrames + 1},
    };
    // The longest row's frames stand behind every row; each row's nibble count takes its part.
    const int32_t most_frames = kFirstBlockFrames + kLaterBlockFrames + 1;
    const AdpcmWave wave = encoded_chirp(most_frames * kFrameSamples, 150.0, 7000.0);
    const TestArchive full = one_wave_archive(wave, 32000);
    for (const LongCase& row : cases) {
        SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(row.frames) + " frames");
        reset_work_dir();
        TestArchive archive = full;
        put_be32(&archive.image, archive.infos[0] + kWaveInfoNibbles,
                 static_cast<uint32_t>(row.frames) * kNibblesPerFrame);
        const DumpRun run = dump(archive.image, call_for(archive));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.out + run.err, "");
        const std::string expected = wav_file(wave.decoded, row.frames * kFrameSamples, 32000);
        EXPECT_EQ(made(), one_file_tree("PLAYER/GROUP", "PLAYER/GROUP/SOUND.wav", expected.size()));
        EXPECT_TRUE(made_file("PLAYER/GROUP/SOUND.wav") == expected) << "file content differs";
    }
}

TEST_F(WaveDumpTest, SubfileLeadsThroughItsRecordToItsWave)
{
    const AdpcmWave waves[3] = {encoded_chirp(3 * kFrameSamples, 400.0, 800.0),
                                encoded_chirp(9 * kFrameSamples, 5000.0, 200.0),
                                encoded_chirp(6 * kFrameSamples, 1000.0, 1000.0)};
    const uint16_t rates[3] = {11025, 32000, 44100};
    RwsdSpec description;
    for (int w = 0; w < 3; ++w) {
        description.waves.push_back(wave_of(waves[w], rates[w]));
    }
    description.subfile_waves = {2, 0, 1, 2};
    const TestArchive archive = make_archive(description);
    const char* names[4] = {"s0", "s1", "s2", "s3"};
    std::vector<TreeEntry> tree = {dir_entry("PLAYER"), dir_entry("PLAYER/GROUP")};
    for (int32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(names[s]);
        DumpCall call = call_for(archive, s);
        call.sound = names[s];
        const DumpRun run = dump(archive.image, call);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.out + run.err, "");
        const int w = description.subfile_waves[static_cast<size_t>(s)];
        const std::string expected = wav_file(waves[w].decoded, waves[w].sample_count, rates[w]);
        const std::string path = std::string("PLAYER/GROUP/") + names[s] + ".wav";
        EXPECT_TRUE(made_file(path) == expected) << "content of " << path << " differs";
        tree.push_back(file_entry(path, expected.size()));
    }
    EXPECT_EQ(made(), tree);
}

TEST_F(WaveDumpTest, HeaderOfOneFrameAt1000HzIsTheKnownBytes)
{
    const AdpcmWave wave = encoded_chirp(kFrameSamples, 100.0, 200.0);
    const TestArchive archive = one_wave_archive(wave, 1000);
    const DumpRun run = dump(archive.image, call_for(archive));
    EXPECT_EQ(run.result, 0);
    const std::string file = made_file("PLAYER/GROUP/SOUND.wav");
    ASSERT_EQ(file.size(), 44u + 28u);
    EXPECT_EQ(file.substr(0, 44), std::string(reinterpret_cast<const char*>(kHeaderOfOneFrameAt1000Hz), 44));
    EXPECT_EQ(file, wav_file(wave.decoded, kFrameSamples, 1000));
}

TEST_F(WaveDumpTest, LoopingMonoWaveIsWrittenWholeAfterANote)
{
    const AdpcmWave wave = encoded_chirp(40 * kFrameSamples, 700.0, 300.0);
    WaveSpec description = wave_of(wave, 32000);
    description.loop = 1;
    const TestArchive archive = make_archive(single_wave_rwsd(description));
    const DumpRun run = dump(archive.image, call_for(archive));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "\tlooping not supported\n");
    EXPECT_EQ(run.err, "");
    const std::string expected = wav_file(wave.decoded, wave.sample_count, 32000);
    EXPECT_EQ(made(), one_file_tree("PLAYER/GROUP", "PLAYER/GROUP/SOUND.wav", expected.size()));
    EXPECT_TRUE(made_file("PLAYER/GROUP/SOUND.wav") == expected) << "file content differs";
}

TEST_F(WaveDumpTest, NibbleCountGivesWholeFramesOnly)
{
    struct LengthCase {
        uint32_t nibble_count;
        int32_t samples;
    };
    const LengthCase cases[] = {
        {0, 0},          {1, 0},           {15, 0},          {16, 14},         {17, 14},
        {31, 14},        {32, 28},         {35, 28},         {63, 42},         {64, 56},
        {0x80000000u, 0}, {0x80000010u, 0}, {0xFFFFFFF0u, 0}, {0xFFFFFFFFu, 0},
    };
    // Four frames of data stand behind every length of the table.
    const AdpcmWave wave = encoded_chirp(4 * kFrameSamples, 900.0, 1800.0);
    for (const LengthCase& row : cases) {
        SCOPED_TRACE("nibble count " + std::to_string(row.nibble_count));
        reset_work_dir();
        TestArchive archive = one_wave_archive(wave, 16000);
        put_be32(&archive.image, archive.infos[0] + kWaveInfoNibbles, row.nibble_count);
        const DumpRun run = dump(archive.image, call_for(archive));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        const std::string expected = wav_file(wave.decoded, row.samples, 16000);
        EXPECT_EQ(made(), one_file_tree("PLAYER/GROUP", "PLAYER/GROUP/SOUND.wav", 44 + 2 * row.samples));
        EXPECT_EQ(made_file("PLAYER/GROUP/SOUND.wav"), expected);
    }
}

TEST_F(WaveDumpTest, SoundWithoutGroupGoesToNoGroupName)
{
    const AdpcmWave wave = encoded_chirp(2 * kFrameSamples, 500.0, 600.0);
    const TestArchive archive = one_wave_archive(wave, 8000);
    DumpCall call = call_for(archive);
    call.group = nullptr;
    const DumpRun run = dump(archive.image, call);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out + run.err, "");
    const std::string expected = wav_file(wave.decoded, wave.sample_count, 8000);
    EXPECT_EQ(made(), one_file_tree("PLAYER/NOGROUPNAME", "PLAYER/NOGROUPNAME/SOUND.wav", expected.size()));
    EXPECT_EQ(made_file("PLAYER/NOGROUPNAME/SOUND.wav"), expected);
}

TEST_F(WaveDumpTest, NamesBecomeSingleComponentsBelowTheCurrentDirectory)
{
    struct NameCase {
        const char* player;
        const char* group;
        const char* sound;
        const char* group_dir;  // PLAYER/GROUP as made
        const char* file;       // PLAYER/GROUP/SOUND.wav as made
    };
    const NameCase cases[] = {
        {"a/b", "a\\b", "c:d", "a_b/a_b", "a_b/a_b/c_d.wav"},
        {"", ".", "..", "_/_", "_/_/_.wav"},
        {"...", "..", ".", "_/_", "_/_/_.wav"},
        {"..", "", "...", "_/_", "_/_/_.wav"},
        {"../up", "/abs", "C:\\x", ".._up/_abs", ".._up/_abs/C__x.wav"},
        {"a:b:c", "x//y", "\\\\", "a_b_c/x__y", "a_b_c/x__y/__.wav"},
        {"p.", "..g", ".s.", "p./..g", "p./..g/.s..wav"},
    };
    const AdpcmWave wave = encoded_chirp(kFrameSamples, 300.0, 300.0);
    const TestArchive archive = one_wave_archive(wave, 32000);
    const std::string expected = wav_file(wave.decoded, wave.sample_count, 32000);
    for (const NameCase& row : cases) {
        SCOPED_TRACE(std::string(row.player) + " | " + row.group + " | " + row.sound);
        reset_work_dir();
        DumpCall call = call_for(archive);
        call.player = row.player;
        call.group = row.group;
        call.sound = row.sound;
        const DumpRun run = dump(archive.image, call);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(made(), one_file_tree(row.group_dir, row.file, expected.size()));
        EXPECT_EQ(made_file(row.file), expected);
        // Nothing appeared beside the working directory either.
        std::vector<TreeEntry> beside;
        for (const TreeEntry& entry : list_tree(base_)) {
            if (entry.path.compare(0, 5, "work/") != 0) {
                beside.push_back(entry);
            }
        }
        EXPECT_EQ(beside, (std::vector<TreeEntry>{file_entry("archive.brsar", image_size(archive.image)),
                                                  dir_entry("work")}));
    }
}

TEST_F(WaveDumpTest, ExistingDirectoriesAreUsedAndFilesReplaced)
{
    const AdpcmWave first = encoded_chirp(3 * kFrameSamples, 200.0, 400.0);
    const AdpcmWave second = encoded_chirp(2 * kFrameSamples, 3000.0, 1000.0);
    RwsdSpec description;
    description.waves.push_back(wave_of(first, 32000));
    description.waves.push_back(wave_of(second, 24000));
    description.subfile_waves = {0, 1};
    const TestArchive archive = make_archive(description);

    // A longer file stands where the output goes, beside one that must stay.
    ASSERT_TRUE(make_dir(join_path(work_, "PLAYER")));
    ASSERT_TRUE(make_dir(join_path(work_, "PLAYER/GROUP")));
    ASSERT_TRUE(write_file(join_path(work_, "PLAYER/GROUP/SOUND.wav"), std::string(5000, 'x')));
    ASSERT_TRUE(write_file(join_path(work_, "PLAYER/GROUP/other.txt"), "stays"));

    const DumpRun run_first = dump(archive.image, call_for(archive, 0));
    EXPECT_EQ(run_first.result, 0);
    EXPECT_EQ(run_first.out + run_first.err, "");
    const std::string expected_first = wav_file(first.decoded, first.sample_count, 32000);
    EXPECT_EQ(made_file("PLAYER/GROUP/SOUND.wav"), expected_first);

    // A second sound of the same names replaces the first one's file.
    const DumpRun run_second = dump(archive.image, call_for(archive, 1));
    EXPECT_EQ(run_second.result, 0);
    EXPECT_EQ(run_second.out + run_second.err, "");
    const std::string expected_second = wav_file(second.decoded, second.sample_count, 24000);
    EXPECT_EQ(made_file("PLAYER/GROUP/SOUND.wav"), expected_second);
    EXPECT_EQ(made(), (std::vector<TreeEntry>{dir_entry("PLAYER"), dir_entry("PLAYER/GROUP"),
                                              file_entry("PLAYER/GROUP/SOUND.wav", expected_second.size()),
                                              file_entry("PLAYER/GROUP/other.txt", 5)}));
}

TEST_F(WaveDumpTest, FileThatCannotBeCreatedIsReported)
{
    struct Obstacle {
        const char* what;
        void (*place)(const std::string& work);
    };
    const Obstacle cases[] = {
        {"a directory of the file's name",
         [](const std::string& work) {
             make_dir(join_path(work, "PLAYER"));
             make_dir(join_path(work, "PLAYER/GROUP"));
             make_dir(join_path(work, "PLAYER/GROUP/SOUND.wav"));
         }},
        {"a file of the group directory's name",
         [](const std::string& work) {
             make_dir(join_path(work, "PLAYER"));
             write_file(join_path(work, "PLAYER/GROUP"), "group");
         }},
        {"a file of the player directory's name",
         [](const std::string& work) { write_file(join_path(work, "PLAYER"), "player"); }},
    };
    const AdpcmWave wave = encoded_chirp(2 * kFrameSamples, 800.0, 900.0);
    const TestArchive archive = one_wave_archive(wave, 32000);
    for (const Obstacle& row : cases) {
        SCOPED_TRACE(row.what);
        reset_work_dir();
        row.place(work_);
        const std::vector<TreeEntry> before = made();
        ASSERT_FALSE(before.empty());
        const DumpRun run = dump(archive.image, call_for(archive));
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "error opening PLAYER/GROUP/SOUND.wav for writing\n");
        EXPECT_EQ(made(), before);
    }
}

TEST_F(WaveDumpTest, DirectoriesMadeBeforeAFailedOpenStay)
{
    // A sound name longer than any file name may be: the call makes PLAYER and PLAYER/GROUP,
    // then the open fails.
    const AdpcmWave wave = encoded_chirp(2 * kFrameSamples, 800.0, 900.0);
    const TestArchive archive = one_wave_archive(wave, 32000);
    const std::string long_name(300, 's');
    DumpCall call = call_for(archive);
    call.sound = long_name.c_str();
    const DumpRun run = dump(archive.image, call);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error opening PLAYER/GROUP/" + long_name + ".wav for writing\n");
    EXPECT_EQ(made(), (std::vector<TreeEntry>{dir_entry("PLAYER"), dir_entry("PLAYER/GROUP")}));
}

TEST_F(WaveDumpTest, WriteErrorRemovesTheFile)
{
    struct LimitCase {
        const char* what;
        int32_t samples;
        rlim_t file_limit;
        bool fails;
    };
    // A one-frame file stays in the stream's buffer until it is closed, so the close is what
    // fails; the large wave (84 KB) outgrows the buffer and fails while samples are still being
    // written. The limit stays above the 37 bytes of the message, which goes to a file too. The
    // last row shows the child can write when the limit allows it.
    const LimitCase cases[] = {
        {"one frame, failing when closed", kFrameSamples, 60, true},
        {"large wave, failing while written", 3000 * kFrameSamples, 4096, true},
        {"large wave, file within the limit", 3000 * kFrameSamples, 1 << 20, false},
    };
    for (const LimitCase& row : cases) {
        SCOPED_TRACE(row.what);
        reset_work_dir();
        const AdpcmWave wave = encoded_chirp(row.samples, 250.0, 2500.0);
        const TestArchive archive = one_wave_archive(wave, 32000);
        const std::string expected = wav_file(wave.decoded, wave.sample_count, 32000);
        ASSERT_EQ(expected.size() > row.file_limit, row.fails);
        const DumpRun run = dump_with_file_limit(archive.image, call_for(archive), row.file_limit);
        EXPECT_EQ(run.out, "");
        if (row.fails) {
            EXPECT_EQ(run.result, 1);
            EXPECT_EQ(run.err, "error writing PLAYER/GROUP/SOUND.wav\n");
            EXPECT_EQ(made(), (std::vector<TreeEntry>{dir_entry("PLAYER"), dir_entry("PLAYER/GROUP")}));
        } else {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(made(), one_file_tree("PLAYER/GROUP", "PLAYER/GROUP/SOUND.wav", expected.size()));
            EXPECT_TRUE(made_file("PLAYER/GROUP/SOUND.wav") == expected) << "file content differs";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Wave data that runs past the end of the archive

TEST_F(WaveDumpTest, WaveDataPastTheEndIsCut)
{
    struct CutCase {
        const char* condition;
        uint8_t loop;
        void (*cut)(TestArchive* archive);
        int32_t kept;
        int32_t announced;  // sample count named by the note; 0 when no note is due
    };
    // The wave has 10 frames, 140 samples; its data ends the archive.
    const CutCase cases[] = {
        {"data ends inside frame 7", 0, [](TestArchive* a) { a->image.bytes.resize(a->frames[0] + 6 * 8 + 5); }, 84,
         140},
        {"data ends after frame 6", 0, [](TestArchive* a) { a->image.bytes.resize(a->frames[0] + 6 * 8); }, 84, 140},
        {"data ends one byte short", 0, [](TestArchive* a) { a->image.bytes.resize(a->frames[0] + 10 * 8 - 1); },
         126, 140},
        {"data ends with the last frame", 0, [](TestArchive* a) { a->image.bytes.resize(a->frames[0] + 10 * 8); },
         140, 0},
        {"first frame at the end of the file", 0, [](TestArchive* a) { a->image.bytes.resize(a->frames[0]); }, 0,
         140},
        {"first frame past the end of the file", 0,
         [](TestArchive* a) {
             put_be32(&a->image, a->infos[0] + kWaveInfoFrameOffset, image_size(a->image) + 8 - a->wave_data);
         },
         0, 140},
        {"first frame at 0x80000000", 0,
         [](TestArchive* a) { put_be32(&a->image, a->infos[0] + kWaveInfoFrameOffset, 0x80000000u - a->wave_data); },
         0, 140},
        {"first frame at 0xFFFFFFF8", 0,
         [](TestArchive* a) { put_be32(&a->image, a->infos[0] + kWaveInfoFrameOffset, 0xFFFFFFF8u - a->wave_data); },
         0, 140},
        {"length far beyond the data", 0,
         [](TestArchive* a) { put_be32(&a->image, a->infos[0] + kWaveInfoNibbles, 0x7FFFFFFFu); }, 140,
         0x7FFFFFFF / 16 * 14},
        {"looping wave whose data ends inside frame 4", 1,
         [](TestArchive* a) { a->image.bytes.resize(a->frames[0] + 3 * 8 + 1); }, 42, 140},
        {"looping wave whose first frame is at the end", 1, [](TestArchive* a) { a->image.bytes.resize(a->frames[0]); },
         0, 140},
    };
    const AdpcmWave wave = encoded_chirp(10 * kFrameSamples, 1500.0, 400.0);
    for (const CutCase& row : cases) {
        SCOPED_TRACE(row.condition);
        reset_work_dir();
        WaveSpec description = wave_of(wave, 32000);
        description.loop = row.loop;
        TestArchive archive = make_archive(single_wave_rwsd(description));
        ASSERT_EQ(image_size(archive.image), archive.frames[0] + 10 * kFrameBytes);
        row.cut(&archive);

        std::string out = row.loop != 0 ? "\tlooping not supported\n" : "";
        if (row.announced != 0) {
            char note[128];
            std::snprintf(note, sizeof note, "\twave data runs past the end of the file, keeping %d of %d samples\n",
                          row.kept, row.announced);
            out += note;
        }
        const DumpRun run = dump(archive.image, call_for(archive));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, "");
        const std::string expected = wav_file(wave.decoded, row.kept, 32000);
        EXPECT_EQ(made(), one_file_tree("PLAYER/GROUP", "PLAYER/GROUP/SOUND.wav", expected.size()));
        EXPECT_EQ(made_file("PLAYER/GROUP/SOUND.wav"), expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Position arithmetic and repeated chunks

TEST_F(WaveDumpTest, FirstFramePositionWrapsAround)
{
    // wave_data_offset + frame_offset passes 2^32 and lands on the frames.
    const AdpcmWave wave = encoded_chirp(5 * kFrameSamples, 600.0, 1200.0);
    TestArchive archive = one_wave_archive(wave, 32000);
    DumpCall call = call_for(archive);
    call.wave_data = 0xFFFFFF00u;
    put_be32(&archive.image, archive.infos[0] + kWaveInfoFrameOffset, archive.frames[0] + 0x100u);
    const DumpRun run = dump(archive.image, call);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(made_file("PLAYER/GROUP/SOUND.wav"), wav_file(wave.decoded, wave.sample_count, 32000));
}

TEST_F(WaveDumpTest, LaterOfTwoDataOrWaveChunksCounts)
{
    // Empty DATA and WAVE chunks listed first would fail the call if they were used.
    const AdpcmWave wave = encoded_chirp(4 * kFrameSamples, 700.0, 1400.0);
    TestArchive archive = one_wave_archive(wave, 32000);
    const uint32_t empty_data = append_chunk(&archive, "DATA", 0);
    const uint32_t empty_wave = append_chunk(&archive, "WAVE", 0);
    set_chunk_table(&archive, {empty_wave, empty_data, archive.data_chunk, archive.wave_chunk});
    const DumpRun run = dump(archive.image, call_for(archive));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(made_file("PLAYER/GROUP/SOUND.wav"), wav_file(wave.decoded, wave.sample_count, 32000));
}

}  // namespace
