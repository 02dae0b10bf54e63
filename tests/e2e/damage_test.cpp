// Damaged archives: a valid archive cut at every offset, counts and offsets at the edges of their
// ranges, random bytes and randomly mutated archives. Every run must end with status 0 or 1, in
// time, without a signal, writing nothing outside its directory and only WAV files that agree with
// their headers; where the damage leaves a wave's data whole, its samples must be the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "audio/dsp_decoder.h"
#include "tests/support/caged_run.h"
#include "testkit/sample_archives.h"

namespace {

// Seconds a run may take; a damaged archive of a few KB takes milliseconds.
constexpr int kRunSeconds = 5;
// The truncation cases are spread over this many tests so that CTest can run them side by side.
constexpr uint32_t kTruncationShards = 8;
// Each run of an instrumented tool costs about eight times as much: under AddressSanitizer every
// fourth cut of each shard is run, which still covers every residue of the offset modulo 8.
#if defined(__SANITIZE_ADDRESS__)
#define WAVSIFT_TESTS_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAVSIFT_TESTS_INSTRUMENTED 1
#endif
#endif
#if defined(_WIN32)
// Under Wine every run starts a Windows process, some 50 ms: every 29th cut (29 is prime to 8).
constexpr uint32_t kCutThinning = 29;
#elif defined(WAVSIFT_TESTS_INSTRUMENTED)
constexpr uint32_t kCutThinning = 4;
#else
constexpr uint32_t kCutThinning = 1;
#endif

// The sample archive, and what a run on all of it writes; made once.
struct Reference {
    SampleArchive archive;
    std::map<std::string, std::string> files;
    std::string out;
    std::string err;
    int status = -1;
};

const Reference& reference()
{
    static const Reference made = [] {
        Reference ref;
        ref.archive = build_sample_archive();
        const std::string dir = make_temp_dir("damage-ref");
        const std::string path = join_path(dir, "whole.brsar");
        save_image(ref.archive.image, path);
        const CagedRun whole = run_caged(path, run_within(kRunSeconds));
        ref.files = whole.files;
        ref.out = whole.run.out;
        ref.err = whole.run.err;
        ref.status = whole.fault.empty() ? whole.run.status : -1;
        remove_tree(dir);
        return ref;
    }();
    return made;
}

// Writes bytes to a fresh file in dir and returns its path.
std::string save_bytes(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = join_path(dir, name);
    EXPECT_TRUE(write_file(path, std::string(bytes.begin(), bytes.end())));
    return path;
}

// Samples of a wave whose first frame is at first_frame that survive a cut at length.
int32_t samples_kept(uint32_t first_frame, uint32_t length, int32_t whole)
{
    const int64_t frames = length > first_frame ? (length - first_frame) / kBytesPerFrame : 0;
    return static_cast<int32_t>(std::min<int64_t>(whole, frames * kSamplesPerFrame));
}

// The whole archive, against which the damaged ones are compared: every wave as the encoder made it.
TEST(Reference, WholeArchiveGivesEveryWave)
{
    const Reference& ref = reference();
    EXPECT_EQ(ref.status, 0);
    EXPECT_EQ(ref.err, "");
    EXPECT_NE(ref.out.find("sounds:\n"), std::string::npos);
    ASSERT_EQ(ref.files.size(), ref.archive.wavs.size());
    for (const SampleWav& wav : ref.archive.wavs) {
        ASSERT_EQ(ref.files.count(wav.path), 1u) << wav.path;
        const std::string& content = ref.files.at(wav.path);
        ASSERT_EQ(content.size(), kCheckWavHeaderSize + 2u * static_cast<uint32_t>(wav.sample_count)) << wav.path;
        for (size_t k = 0; k < wav.samples.size(); ++k) {
            const uint8_t* at = reinterpret_cast<const uint8_t*>(content.data()) + kCheckWavHeaderSize + 2 * k;
            ASSERT_EQ(static_cast<int16_t>(at[0] | (at[1] << 8)), wav.samples[k]) << wav.path << " sample " << k;
        }
    }
}

class Truncation : public ::testing::TestWithParam<uint32_t> {};

// Every cut of the archive short of its whole length: a clean end, and every WAV written holds exactly the samples whose
// frames survive, the same as the whole archive gives. A wave whose group lies wholly before the
// cut must be written, since every sound before it in the table is then whole as well.
TEST_P(Truncation, EveryCutEndsCleanlyWithTheSamplesThatSurvive)
{
    const Reference& ref = reference();
    const std::vector<uint8_t>& whole = ref.archive.image.bytes;
    const uint32_t length = static_cast<uint32_t>(whole.size());
    const std::string dir = make_temp_dir("cuts");
    for (uint32_t cut = GetParam(); cut < length; cut += kTruncationShards * kCutThinning) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string path =
            save_bytes(dir, "cut.brsar", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        const CagedRun caged = run_caged(path, run_within(kRunSeconds));
        ASSERT_EQ(caged.fault, "") << caged.run.err;

        for (const auto& file : caged.files) {
            ASSERT_EQ(ref.files.count(file.first), 1u) << "unexpected file " << file.first;
        }
        for (const SampleWav& wav : ref.archive.wavs) {
            const uint32_t group_data = ref.archive.layout.item_wave_data[wav.group][0];
            const auto written = caged.files.find(wav.path);
            if (written == caged.files.end()) {
                ASSERT_LT(cut, group_data) << wav.path << " is missing";
                continue;
            }
            const int32_t kept = samples_kept(wav.first_frame, cut, wav.sample_count);
            const std::string& full = ref.files.at(wav.path);
            ASSERT_EQ(written->second.size(), kCheckWavHeaderSize + 2u * static_cast<uint32_t>(kept)) << wav.path;
            ASSERT_EQ(written->second.substr(kCheckWavHeaderSize), full.substr(kCheckWavHeaderSize, 2u * kept))
                << wav.path;
            if (kept < wav.sample_count && cut >= group_data) {
                const std::string note = "\twave data runs past the end of the file, keeping " +
                                         std::to_string(kept) + " of " + std::to_string(wav.sample_count) +
                                         " samples\n";
                ASSERT_NE(caged.run.out.find(note), std::string::npos) << wav.path;
            }
        }
    }
    remove_tree(dir);
}

INSTANTIATE_TEST_SUITE_P(Shards, Truncation, ::testing::Range(0u, kTruncationShards));

// A damaged field, the messages it must draw, and the WAV files that must still be whole.
struct FieldDamage {
    const char* name;
    std::function<void(ByteImage*, const SampleArchive&)> patch;
    int status;
    std::string err;                    // empty: not compared exactly
    std::string out_note;               // must appear on standard output, when not empty
    std::vector<std::string> whole;     // WAV files that must equal the undamaged archive's
};

uint32_t horn_file(const SampleArchive& archive)
{
    return archive.layout.item_files[archive.wavs.front().group][0];
}

// Absolute position of the horn's DATA (at 16) or WAVE (at 24) chunk.
uint32_t horn_chunk(const SampleArchive& archive, uint32_t table_entry)
{
    return horn_file(archive) + get_be32(archive.image, horn_file(archive) + table_entry);
}

// Moves the sound table to the very end of the file, holding its first two references (the
// external and the unplaced sound, which read nothing behind the INFO chunk) under count.
void move_sound_table_to_end(ByteImage* image, const SampleArchive& archive, uint32_t count)
{
    constexpr uint32_t kKeptReferences = 2 * 8;
    const uint32_t table = image_append(image, 4 + kKeptReferences);
    put_be32(image, table, count);
    put_bytes(image, table + 4, &archive.image.bytes[archive.layout.sound_table + 4], kKeptReferences);
    put_be32(image, archive.layout.info_base + 4, table - archive.layout.info_base);
}

std::vector<FieldDamage> field_damage_cases()
{
    const std::vector<std::string> all = {"Fanfare/Brass/horn.wav",     "Fanfare/Brass/loop.wav",
                                          "Voices/Brass/duet_a.wav",    "Voices/Brass/duet_b.wav",
                                          "Voices/NOGROUPNAME/hum.wav", "Fanfare/Direct/direct.wav"};
    const std::vector<std::string> all_but_horn(all.begin() + 1, all.end());
    const SampleArchive sample = build_sample_archive();
    const uint32_t horn_frames = sample.wavs.front().first_frame;
    const int32_t horn_to_end = static_cast<int32_t>((sample.layout.size - horn_frames) / kBytesPerFrame) * kSamplesPerFrame;

    return {
        {"sound count of all ones",
         [](ByteImage* image, const SampleArchive& a) { put_be32(image, a.layout.sound_table, 0xFFFFFFFFu); }, 1,
         "", "", all},
        {"sound count of the largest positive value",
         [](ByteImage* image, const SampleArchive& a) { put_be32(image, a.layout.sound_table, 0x7FFFFFFFu); }, 1,
         "", "", all},
        {"sound count one past what fits",
         [](ByteImage* image, const SampleArchive& a) { move_sound_table_to_end(image, a, 3); }, 1,
         "sound table lists 3 entries but only 2 fit in the file\n", "Voices/lost where?[3]\n", {}},
        {"sound count of all ones at the end of the file",
         [](ByteImage* image, const SampleArchive& a) { move_sound_table_to_end(image, a, 0xFFFFFFFFu); }, 1,
         "sound table lists 4294967295 entries but only 2 fit in the file\n", "Voices/lost where?[3]\n", {}},
        {"sound count of the largest positive value at the end of the file",
         [](ByteImage* image, const SampleArchive& a) { move_sound_table_to_end(image, a, 0x7FFFFFFFu); }, 1,
         "sound table lists 2147483647 entries but only 2 fit in the file\n", "Voices/lost where?[3]\n", {}},
        {"nibble count of the largest positive value",
         [](ByteImage* image, const SampleArchive& a) {
             put_be32(image, a.wavs.front().info_block + kWaveInfoNibbles, 0x7FFFFFFFu);
         },
         0, "",
         "\twave data runs past the end of the file, keeping " + std::to_string(horn_to_end) + " of " +
             std::to_string(0x7FFFFFFF / 16 * 14) + " samples\n",
         all_but_horn},
        {"negative nibble count",
         [](ByteImage* image, const SampleArchive& a) {
             put_be32(image, a.wavs.front().info_block + kWaveInfoNibbles, 0x80000010u);
         },
         0, "", "", all_but_horn},
        {"first frame beyond the readable offsets",
         [](ByteImage* image, const SampleArchive& a) {
             put_be32(image, a.wavs.front().info_block + kWaveInfoFrameOffset, 0x7FFFFFF0u);
         },
         0, "", "\twave data runs past the end of the file, keeping 0 of 42 samples\n", all_but_horn},
        {"first frame offset that wraps around",
         [](ByteImage* image, const SampleArchive& a) {
             put_be32(image, a.wavs.front().info_block + kWaveInfoFrameOffset, 0xFFFFFFF0u);
         },
         0, "", "", all_but_horn},
        {"archive chunk count of the largest positive value",
         [](ByteImage* image, const SampleArchive&) { put_be16(image, 14, 0x7FFF); }, 1, "error reading\n", "", {}},
        {"wave-sound chunk count of the largest positive value",
         [](ByteImage* image, const SampleArchive& a) { put_be16(image, horn_file(a) + 14, 0x7FFF); }, 1, "", "",
         {}},
        {"DATA entry count and subfile index near the top of the range",
         [](ByteImage* image, const SampleArchive& a) {
             put_be32(image, horn_chunk(a, 16) + 8, 0x7FFFFFFFu);
             put_be32(image, a.layout.sound_entries[2] + kSoundEntrySubfile, 0x7FFFFFFEu);
         },
         1, "", "", {}},
        {"WAVE count and wave index near the top of the range",
         [](ByteImage* image, const SampleArchive& a) {
             const uint32_t data = horn_chunk(a, 16);
             put_be32(image, horn_chunk(a, 24) + 8, 0x7FFFFFFFu);
             put_be32(image, data + get_be32(a.image, data + 16) + kRwsdRecordWaveIndex, 0x7FFFFFF0u);
         },
         -1, "", "", {}},
        {"group item index of all ones",
         [](ByteImage* image, const SampleArchive& a) {
             put_be32(image, a.layout.file_entries[2] + kFileEntryItemIndex, 0xFFFFFFFFu);
         },
         -1, "", "", {}},
        {"sound name index of all ones",
         [](ByteImage* image, const SampleArchive& a) {
             put_be32(image, a.layout.sound_entries[2] + kSoundEntryName, 0xFFFFFFFFu);
         },
         -1, "", "", all_but_horn},
        {"player name index of all ones",
         [](ByteImage* image, const SampleArchive& a) { put_be32(image, a.layout.player_entries[0], 0xFFFFFFFFu); },
         -1, "", "", {}},
        {"every INFO table offset of all ones",
         [](ByteImage* image, const SampleArchive& a) {
             for (uint32_t r = 0; r < 6; ++r) {
                 put_be32(image, a.layout.info_base + 8 * r + 4, 0xFFFFFFFFu);
             }
         },
         -1, "", "", {}},
    };
}

// Counts, indexes and offsets at the edges of their ranges: the run ends at once, with output
// no larger than the archive can give, and the sounds the damage does not touch come out whole.
TEST(FieldDamage, HugeCountsAndOffsetsEndQuicklyWithBoundedOutput)
{
    const Reference& ref = reference();
    const std::string dir = make_temp_dir("fields");
    for (const FieldDamage& damage : field_damage_cases()) {
        SCOPED_TRACE(damage.name);
        ByteImage image = ref.archive.image;
        damage.patch(&image, ref.archive);
        const std::string path = save_bytes(dir, "damaged.brsar", image.bytes);
        const CagedRun caged = run_caged(path, run_within(kRunSeconds));
        EXPECT_EQ(caged.fault, "") << caged.run.err;
        if (damage.status >= 0) {
            EXPECT_EQ(caged.run.status, damage.status) << caged.run.err;
        }
        if (!damage.err.empty()) {
            EXPECT_EQ(caged.run.err, damage.err);
        }
        if (!damage.out_note.empty()) {
            EXPECT_NE(caged.run.out.find(damage.out_note), std::string::npos) << caged.run.out;
        }
        for (const std::string& wav : damage.whole) {
            ASSERT_EQ(caged.files.count(wav), 1u) << wav;
            EXPECT_EQ(caged.files.at(wav), ref.files.at(wav)) << wav;
        }
    }
    remove_tree(dir);
}

// A small generator of its own, so that the cases are the same everywhere.
uint32_t next_random(uint32_t* state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

std::vector<uint8_t> random_bytes(uint32_t seed, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(next_random(&seed));
    }
    return bytes;
}

// Random bytes are not an archive: too short to read, or without the magic.
TEST(RandomBytes, AreRejectedWithoutOutput)
{
    const std::string dir = make_temp_dir("random");
    const size_t sizes[] = {1, 7, 8, 16, 1000, 6000};
    for (size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const CagedRun caged = run_caged(save_bytes(dir, "random.brsar", random_bytes(7 + size, size)), run_within(kRunSeconds));
        EXPECT_EQ(caged.fault, "");
        EXPECT_EQ(caged.run.status, 1);
        EXPECT_EQ(caged.run.err, size < 8 ? "error reading\n" : "not any .brsar I've ever seen\n");
        EXPECT_TRUE(caged.tree.empty());
    }
    remove_tree(dir);
}

// Random bytes behind a valid magic, and the sample archive with a few bytes changed at random:
// whatever they make of the tables, every run ends cleanly.
TEST(RandomBytes, BehindTheMagicOrSprinkledOverAnArchiveEndCleanly)
{
    constexpr uint32_t kMutants = 300;
    constexpr uint32_t kMostChanges = 8;
    const Reference& ref = reference();
    const std::string dir = make_temp_dir("mutants");
    uint32_t state = 2024;
    for (uint32_t n = 0; n < kMutants; ++n) {
        SCOPED_TRACE("mutant " + std::to_string(n));
        std::vector<uint8_t> bytes;
        if (n % 10 == 0) {
            bytes = random_bytes(n, 64 + n * 8);
            const uint8_t magic[] = {'R', 'S', 'A', 'R', 0xFE, 0xFF, 0x01, 0x04};
            std::copy(magic, magic + sizeof magic, bytes.begin());
        } else {
            bytes = ref.archive.image.bytes;
            const uint32_t changes = 1 + next_random(&state) % kMostChanges;
            for (uint32_t c = 0; c < changes; ++c) {
                bytes[next_random(&state) % bytes.size()] = static_cast<uint8_t>(next_random(&state));
            }
        }
        const CagedRun caged = run_caged(save_bytes(dir, "mutant.brsar", bytes), run_within(kRunSeconds));
        ASSERT_EQ(caged.fault, "") << caged.run.err;
    }
    remove_tree(dir);
}

}  // namespace
