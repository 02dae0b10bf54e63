// The sound walk, run end to end: which line each kind of sound entry gets, where its WAV file
// goes, how a failed extraction ends the walk, and how the file bounds a damaged sound count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"
#include "testkit/rwsd_builder.h"
#include "tests/support/expected_output.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

// A table: its count, then references of a mark word and an offset word each.
constexpr uint32_t kTableCount = 4;
constexpr uint32_t kTableReference = 8;
constexpr uint32_t kReferenceMark = 0x01000000;
// RWSD header: the byte-order mark and version as one word.
constexpr uint32_t kRwsdBomVersion = 4;
// The builder lists the INFO chunk second in the chunk table.
constexpr uint32_t kInfoChunkEntry = 1;

// A short sine tone encoded as GC ADPCM; tones of different frequency, rate or length differ.
Material tone(double frequency, uint16_t rate, int32_t count)
{
    return encode_material(pcm_sine(frequency, rate, count, 0.5), rate);
}

// A file or directory a run must leave below its working directory.
struct Written {
    std::string path;
    bool directory;
    std::string content;
};

Written dir(const std::string& path)
{
    return Written{path, true, ""};
}

Written file(const std::string& path, const std::string& content)
{
    return Written{path, false, content};
}

// One line per tree entry, so that a mismatch shows readably.
std::vector<std::string> describe(const std::vector<TreeEntry>& tree)
{
    std::vector<std::string> lines;
    for (const TreeEntry& entry : tree) {
        lines.push_back((entry.directory ? "dir  " : "file ") + entry.path + " " + std::to_string(entry.size));
    }
    return lines;
}

// The working directory holds exactly what expected lists, files with exactly their bytes.
void expect_written(const std::string& workdir, const std::vector<Written>& expected)
{
    std::vector<TreeEntry> want;
    for (const Written& w : expected) {
        want.push_back(TreeEntry{w.path, w.directory, w.directory ? 0 : static_cast<long long>(w.content.size())});
    }
    std::sort(want.begin(), want.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
    EXPECT_EQ(describe(list_tree(workdir)), describe(want));
    for (const Written& w : expected) {
        if (!w.directory) {
            EXPECT_TRUE(read_file(join_path(workdir, w.path)) == w.content) << "content of " << w.path;
        }
    }
}

// The directories of one run: the archive's own, and the empty one the tool runs in.
struct Scratch {
    std::string input;
    std::string work;
    std::string archive;
};

Scratch scratch_open()
{
    Scratch scratch;
    scratch.input = make_temp_dir("walk-in");
    scratch.work = make_temp_dir("walk-out");
    scratch.archive = join_path(scratch.input, "sounds.brsar");
    return scratch;
}

void scratch_close(const Scratch& scratch)
{
    remove_tree(scratch.input);
    remove_tree(scratch.work);
}

// What one run must print and leave behind: the walk's part of stdout, all of stderr.
struct Expected {
    std::string walk;
    std::string err;
    int status;
    std::vector<Written> written;
    const char* sound_count = nullptr;
};

// Saves image, runs the tool on it in the scratch's working directory and checks everything.
void run_and_check(const Scratch& scratch, const ByteImage& image, const ArchiveLayout& layout,
                   const Expected& expected)
{
    ASSERT_TRUE(save_image(image, scratch.archive));
    const ToolRun run = run_wavsift({scratch.archive}, scratch.work);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, expected.status);
    EXPECT_EQ(run.out, report_head(scratch.archive, image, layout, expected.sound_count) + expected.walk);
    EXPECT_EQ(run.err, expected.err);
    expect_written(scratch.work, expected.written);
}

// Builds the archive, hands its image to patch, then runs and checks.
template <typename Patch>
void build_run_check(const ArchiveSpec& plan, Patch patch, const Expected& expected)
{
    const Scratch scratch = scratch_open();
    ArchiveLayout layout;
    ByteImage image = build_archive(plan, &layout);
    patch(&image, &layout);
    run_and_check(scratch, image, layout, expected);
    scratch_close(scratch);
}

void no_patch(ByteImage*, ArchiveLayout*)
{
}

// The three cases of a sound line (external, unplaced, placed) and the order they are tried in.
// An external name is read up to the INFO chunk's own size word.
TEST(SoundWalkCases, EachFileEntryGetsItsLineAndOnlyPlacedSoundsAreWritten)
{
    struct Case {
        const char* label;
        bool external;
        const char* external_name;
        bool unplaced;
        int32_t subfile;
        uint32_t info_size;  // the INFO chunk's size word, in its header and the chunk table; 0 keeps it
        std::string line;
        bool written;
    };
    const Case cases[] = {
        {"placed", false, "", false, 0, 0, "P/G/s\n", true},
        {"unplaced", false, "", true, 0, 0, "P/s where?[0]\n", false},
        {"unplaced, subfile word 7", false, "", true, 7, 0, "P/s where?[7]\n", false},
        {"unplaced, subfile word all ones", false, "", true, -1, 0, "P/s where?[-1]\n", false},
        {"unplaced, subfile word top bit only", false, "", true, INT32_MIN, 0, "P/s where?[-2147483648]\n", false},
        {"external, in a group with a wave", true, "a.brstm", false, 0, 0, "P/s = a.brstm\n", false},
        {"external and unplaced: external wins", true, "a.brstm", true, -1, 0, "P/s = a.brstm\n", false},
        {"external name longer than the entry", true, "stream/bgm_title_theme.brstm", false, 0, 0,
         "P/s = stream/bgm_title_theme.brstm\n", false},
        {"external name cut at the INFO size word", true, "stream/bgm_title_theme.brstm", false, 0, 6,
         "P/s = stream\n", false},
    };
    const Material wave = tone(440, 32000, 40);
    const Material after = tone(660, 16000, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        add_wave_sound(&plan, player, group, "s", single_wave_rwsd(wave.wave), c.subfile);
        plan.files[0].external = c.external;
        plan.files[0].external_name = c.external_name;
        plan.files[0].group_index = c.unplaced ? kUnplacedGroup : group;
        add_wave_sound(&plan, player, group, "after", single_wave_rwsd(after.wave));

        Expected expected;
        expected.walk = c.line + "P/G/after\n";
        expected.status = 0;
        expected.written = {dir("P"), dir("P/G"), file("P/G/after.wav", after.wav)};
        if (c.written) {
            expected.written.push_back(file("P/G/s.wav", wave.wav));
        }
        build_run_check(
            plan,
            [&](ByteImage* image, ArchiveLayout* layout) {
                if (c.info_size != 0) {
                    put_be32(image, layout->info_chunk + kChunkSizeWord, c.info_size);
                    put_chunk_entry(image, kInfoChunkEntry, layout->info_chunk, c.info_size);
                }
            },
            expected);
    }
}

// The group's name index taken as signed: a negative one means no name (NOGROUPNAME), while 0
// is the string table's first name like any other index.
TEST(SoundWalkCases, GroupNameIndexBelowZeroIsNoGroupName)
{
    struct Case {
        uint32_t name_word;
        const char* group;  // the group's part of the line and of the path
    };
    const Case cases[] = {
        {0xFFFFFFFF, "NOGROUPNAME"},
        {0x80000000, "NOGROUPNAME"},
        {0xFFFFFFFE, "NOGROUPNAME"},
        {0, "G"},
    };
    const Material wave = tone(523.25, 22050, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.name_word));
        ArchiveSpec plan;
        // The group's name is the string table's first, the player's its second.
        const uint32_t group = add_group(&plan, "G");
        const uint32_t player = add_player(&plan, "P");
        add_wave_sound(&plan, player, group, "s", single_wave_rwsd(wave.wave));

        const std::string directory = std::string("P/") + c.group;
        Expected expected;
        expected.walk = directory + "/s\n";
        expected.status = 0;
        expected.written = {dir("P"), dir(directory), file(directory + "/s.wav", wave.wav)};
        build_run_check(
            plan,
            [&](ByteImage* image, ArchiveLayout* layout) {
                put_be32(image, layout->group_entries[group] + kGroupEntryName, c.name_word);
            },
            expected);
    }
}

// The item word: 0x01000000 means the group's own offsets, anything else adds the item's.
TEST(SoundWalkCases, ItemWordDecidesWhetherTheGroupItemIsAdded)
{
    struct Case {
        const char* label;
        uint32_t item_word;
        uint32_t item_index;
        bool gets_first;  // the group's own offsets lead to the first item's wave
    };
    const Case cases[] = {
        {"mark, index of the second item", kNoGroupItem, 1, true},
        {"mark, index far outside the group", kNoGroupItem, 0xFFFFFFFF, true},
        {"word 0, index of the second item", 0, 1, false},
        {"word one above the mark", kNoGroupItem + 1, 1, false},
        {"word all ones", 0xFFFFFFFF, 1, false},
    };
    const Material first = tone(300, 32000, 60);
    const Material second = tone(900, 11025, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        add_wave_sound(&plan, player, group, "first", single_wave_rwsd(first.wave));
        add_wave_sound(&plan, player, group, "second", single_wave_rwsd(second.wave));
        FileSpec own;
        own.group_index = group;
        own.item_word = c.item_word;
        own.item_index = c.item_index;
        plan.files.push_back(own);
        SoundSpec third;
        third.name = add_name(&plan, "third");
        third.file = static_cast<uint32_t>(plan.files.size() - 1);
        third.player = player;
        plan.sounds.push_back(third);

        Expected expected;
        expected.walk = "P/G/first\nP/G/second\nP/G/third\n";
        expected.status = 0;
        expected.written = {dir("P"), dir("P/G"), file("P/G/first.wav", first.wav),
                            file("P/G/second.wav", second.wav),
                            file("P/G/third.wav", c.gets_first ? first.wav : second.wav)};
        build_run_check(plan, no_patch, expected);
    }
}

// A kind word other than the wave sound's: the line is completed by the skip note, nothing is made.
TEST(SoundWalkCases, SoundOfAnotherKindIsSkippedAndTheWalkGoesOn)
{
    struct Case {
        uint32_t kind;
        bool unnamed_group;
    };
    const Case cases[] = {
        {kKindSequence, false}, {0, false}, {kKindWave + 1, false}, {kKindWave ^ 0x80000000u, false},
        {0xFFFFFFFF, false},    {kKindSequence, true},
    };
    const Material odd = tone(440, 32000, 40);
    const Material next = tone(220, 8000, 28);
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.kind) + (c.unnamed_group ? " in a group without a name" : ""));
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        const uint32_t odd_group = c.unnamed_group ? add_unnamed_group(&plan) : group;
        add_wave_sound(&plan, player, odd_group, "odd", single_wave_rwsd(odd.wave));
        plan.sounds[0].kind = c.kind;
        add_wave_sound(&plan, player, group, "next", single_wave_rwsd(next.wave));

        Expected expected;
        expected.walk = std::string(c.unnamed_group ? "P/NOGROUPNAME/odd" : "P/G/odd") +
                        "\n\tI don't get it ******SKIPPING******\nP/G/next\n";
        expected.status = 0;
        expected.written = {dir("P"), dir("P/G"), file("P/G/next.wav", next.wav)};
        build_run_check(plan, no_patch, expected);
    }
}

// A sequence file ends its line without a newline: the next output runs on.
TEST(SoundWalkCases, SkippedSequenceRunsIntoTheNextLine)
{
    enum Follow { kWave, kExternal, kOtherKind, kSequence, kNothing };
    struct Case {
        const char* label;
        Follow follow;
        std::string tail;
    };
    const Case cases[] = {
        {"a wave sound", kWave, "P/G/next\n"},
        {"an external file", kExternal, "P/next = a.brstm\n"},
        {"a sound of another kind", kOtherKind, "P/G/next\n\tI don't get it ******SKIPPING******\n"},
        {"another sequence", kSequence, "P/G/next\n\tskipping sequence"},
        {"nothing: the sequence is the last sound", kNothing, ""},
    };
    const Material next = tone(440, 32000, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        add_placed_sound(&plan, player, group, "seq", build_sequence_file(), ByteImage());
        Expected expected;
        expected.status = 0;
        switch (c.follow) {
        case kWave:
            add_wave_sound(&plan, player, group, "next", single_wave_rwsd(next.wave));
            expected.written = {dir("P"), dir("P/G"), file("P/G/next.wav", next.wav)};
            break;
        case kExternal:
            add_external_sound(&plan, player, "next", "a.brstm");
            break;
        case kOtherKind:
            add_placed_sound(&plan, player, group, "next", build_sequence_file(), ByteImage(), kKindSequence);
            break;
        case kSequence:
            add_placed_sound(&plan, player, group, "next", build_sequence_file(), ByteImage());
            break;
        case kNothing:
            break;
        }
        expected.walk = "P/G/seq\n\tskipping sequence" + c.tail;
        build_run_check(plan, no_patch, expected);
    }
}

// Two sounds that name the same file: the later one's wave is what stays.
TEST(SoundWalkCases, LaterSoundOfTheSameNamesReplacesTheFile)
{
    struct Case {
        const char* first;
        const char* second;
        const char* path;
    };
    const Case cases[] = {
        {"s", "s", "P/G/s.wav"},
        {"a/b", "a_b", "P/G/a_b.wav"},
        {"x:y", "x\\y", "P/G/x_y.wav"},
    };
    // The earlier wave is the longer one, so a file that is not truncated shows.
    const Material longer = tone(440, 32000, 300);
    const Material shorter = tone(1000, 22050, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        add_wave_sound(&plan, player, group, c.first, single_wave_rwsd(longer.wave));
        add_wave_sound(&plan, player, group, c.second, single_wave_rwsd(shorter.wave));

        Expected expected;
        expected.walk = std::string("P/G/") + c.first + "\nP/G/" + c.second + "\n";
        expected.status = 0;
        expected.written = {dir("P"), dir("P/G"), file(c.path, shorter.wav)};
        build_run_check(plan, no_patch, expected);
    }
}

// A failed extraction of sound k: its own message, then "dump of ... failed", and no sound after it.
TEST(SoundWalkStops, FailedDumpEndsTheWalk)
{
    enum Fault { kUnknownTag, kHeaderFormat, kSubfileOutOfRange, kTagAtEnd, kTagInLastBytes, kOutputBlocked };
    struct Case {
        const char* label;
        uint32_t k;
        Fault fault;
        std::string message;  // the dump's own message, before the walk's
    };
    const Case cases[] = {
        {"unknown file tag, first sound", 0, kUnknownTag, "don't know about XXXX\n"},
        {"header format, second sound", 1, kHeaderFormat, "header format error\n"},
        {"subfile out of range, second sound", 1, kSubfileOutOfRange, "subfile number 3 out of DATA range [0..1)\n"},
        {"file at the end of the archive, third sound", 2, kTagAtEnd, ""},
        {"file in the archive's last 3 bytes, second sound", 1, kTagInLastBytes, ""},
        {"output path taken by a directory, third sound", 2, kOutputBlocked,
         "error opening " + native_path("P/G/s2.wav") + " for writing\n"},
    };
    const Material waves[3] = {tone(440, 32000, 40), tone(550, 22050, 30), tone(660, 16000, 20)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        for (uint32_t i = 0; i < 3; ++i) {
            const std::string name = "s" + std::to_string(i);
            const RwsdSpec rwsd = single_wave_rwsd(waves[i].wave);
            if (i == c.k && c.fault == kUnknownTag) {
                add_placed_sound(&plan, player, group, name, build_tagged_file("XXXX"), ByteImage());
            } else if (i == c.k && c.fault == kHeaderFormat) {
                ByteImage rwsd_file;
                ByteImage wave_data;
                RwsdLayout rwsd_layout;
                build_rwsd(rwsd, &rwsd_file, &wave_data, &rwsd_layout);
                put_be32(&rwsd_file, kRwsdBomVersion, 0xFEFF0101);
                add_placed_sound(&plan, player, group, name, rwsd_file, wave_data);
            } else {
                add_wave_sound(&plan, player, group, name, rwsd, i == c.k && c.fault == kSubfileOutOfRange ? 3 : 0);
            }
        }

        const Scratch scratch = scratch_open();
        ArchiveLayout layout;
        ByteImage image = build_archive(plan, &layout);
        if (c.fault == kTagAtEnd || c.fault == kTagInLastBytes) {
            // The item's file offset, added to the group's data offset, lands at the end or 3 bytes before it.
            const uint32_t data = get_be32(image, layout.group_entries[group] + kGroupEntryData);
            const uint32_t at = image_size(image) - (c.fault == kTagInLastBytes ? 3 : 0);
            put_be32(&image, layout.item_entries[group][c.k] + kGroupItemFile, at - data);
        }

        Expected expected;
        expected.status = 1;
        expected.err = c.message + "dump of s" + std::to_string(c.k) + " failed\n";
        for (uint32_t i = 0; i <= c.k; ++i) {
            expected.walk += "P/G/s" + std::to_string(i) + "\n";
        }
        if (c.k > 0 || c.fault == kOutputBlocked) {
            expected.written = {dir("P"), dir("P/G")};
        }
        for (uint32_t i = 0; i < c.k; ++i) {
            expected.written.push_back(file("P/G/s" + std::to_string(i) + ".wav", waves[i].wav));
        }
        if (c.fault == kOutputBlocked) {
            const std::string blocker = "P/G/s" + std::to_string(c.k) + ".wav";
            std::filesystem::create_directories(join_path(scratch.work, blocker));
            expected.written.push_back(dir(blocker));
        }
        run_and_check(scratch, image, layout, expected);
        scratch_close(scratch);
    }
}

// With both streams in one file (2>&1), the messages of a failed dump come after the report
// lines printed before them, although standard output is buffered and standard error is not.
TEST(SoundWalkStops, MessagesKeepTheirPlaceAmongTheReportLines)
{
    const Material wave = tone(440, 32000, 40);
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    add_wave_sound(&plan, player, group, "s0", single_wave_rwsd(wave.wave));
    add_placed_sound(&plan, player, group, "s1", build_tagged_file("XXXX"), ByteImage());
    add_wave_sound(&plan, player, group, "s2", single_wave_rwsd(wave.wave));

    const Scratch scratch = scratch_open();
    ArchiveLayout layout;
    const ByteImage image = build_archive(plan, &layout);
    ASSERT_TRUE(save_image(image, scratch.archive));
    RunOptions options;
    options.one_output_file = true;
    const ToolRun run = run_wavsift({scratch.archive}, scratch.work, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, report_head(scratch.archive, image, layout) +
                           "P/G/s0\nP/G/s1\ndon't know about XXXX\ndump of s1 failed\n");
    EXPECT_EQ(run.err, "");
    scratch_close(scratch);
}

// A sound count of 0 visits nothing, whatever entries the table holds behind it.
TEST(SoundWalkStops, ZeroSoundCountVisitsNothing)
{
    const Material wave = tone(440, 32000, 40);
    for (bool entries_behind : {false, true}) {
        SCOPED_TRACE(entries_behind ? "count patched to 0 over two entries" : "no sounds at all");
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        if (entries_behind) {
            add_wave_sound(&plan, player, group, "s0", single_wave_rwsd(wave.wave));
            add_wave_sound(&plan, player, group, "s1", single_wave_rwsd(wave.wave));
        }
        Expected expected;
        expected.status = 0;
        build_run_check(
            plan, [](ByteImage* image, ArchiveLayout* layout) { put_be32(image, layout->sound_table, 0); },
            expected);
    }
}

// Moves the sound table of two entries to the end of the archive, with count as its count
// word. The file then ends tail bytes after the table's two references: a positive tail keeps
// that much of one more reference (to sound 0), a negative one cuts into the second.
void move_sound_table_to_end(ByteImage* image, const ArchiveLayout& layout, uint32_t count, int32_t tail)
{
    const uint32_t info = layout.info_base;
    const uint32_t table = image_append(image, kTableCount + 2 * kTableReference);
    put_be32(image, table, count);
    for (uint32_t k = 0; k < 3; ++k) {
        put_be32(image, table + kTableCount + kTableReference * k, kReferenceMark);
        put_be32(image, table + kTableCount + kTableReference * k + 4, layout.sound_entries[k % 2] - info);
    }
    image->bytes.resize(table + kTableCount + 2 * kTableReference + tail);
    put_be32(image, info + kInfoTableOffsets[0], table - info);
    put_be32(image, kRsarFileSize, image_size(*image));
}

// The walk visits only the entries whose offset word lies in the file, whatever the count says.
TEST(SoundWalkBounds, CountLargerThanTheFileHoldsIsCut)
{
    struct Case {
        uint32_t count;
        int32_t tail;  // bytes the file holds after the table's two references, negative: fewer
        const char* count_text;
        uint32_t visits;
        std::string err;
    };
    const Case cases[] = {
        {2, 0, "2", 2, ""},
        {3, 0, "3", 2, "sound table lists 3 entries but only 2 fit in the file\n"},
        {0x7FFFFFFF, 0, "2147483647", 2, "sound table lists 2147483647 entries but only 2 fit in the file\n"},
        {0x80000000, 0, "-2147483648", 2, "sound table lists 2147483648 entries but only 2 fit in the file\n"},
        {0x80000001, 0, "-2147483647", 2, "sound table lists 2147483649 entries but only 2 fit in the file\n"},
        {0xFFFFFFFF, 0, "-1", 2, "sound table lists 4294967295 entries but only 2 fit in the file\n"},
        {3, 8, "3", 3, ""},
        {0xFFFFFFFF, 8, "-1", 3, "sound table lists 4294967295 entries but only 3 fit in the file\n"},
        {3, 7, "3", 2, "sound table lists 3 entries but only 2 fit in the file\n"},
        {3, 4, "3", 2, "sound table lists 3 entries but only 2 fit in the file\n"},
        // The file ends with the first entry's offset word, or one byte into it.
        {1, -8, "1", 1, ""},
        {2, -8, "2", 1, "sound table lists 2 entries but only 1 fit in the file\n"},
        {1, -9, "1", 0, "sound table lists 1 entries but only 0 fit in the file\n"},
    };
    const Material waves[2] = {tone(440, 32000, 40), tone(880, 22050, 30)};
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.count) + " with " + std::to_string(c.tail) + " bytes after the table");
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        add_wave_sound(&plan, player, group, "s0", single_wave_rwsd(waves[0].wave));
        add_wave_sound(&plan, player, group, "s1", single_wave_rwsd(waves[1].wave));

        Expected expected;
        expected.sound_count = c.count_text;
        expected.status = c.err.empty() ? 0 : 1;
        expected.err = c.err;
        if (c.visits > 0) {
            expected.written = {dir("P"), dir("P/G")};
        }
        for (uint32_t k = 0; k < c.visits; ++k) {
            expected.walk += "P/G/s" + std::to_string(k % 2) + "\n";
            if (k < 2) {
                expected.written.push_back(file("P/G/s" + std::to_string(k) + ".wav", waves[k].wav));
            }
        }
        build_run_check(
            plan,
            [&](ByteImage* image, ArchiveLayout* layout) {
                move_sound_table_to_end(image, *layout, c.count, c.tail);
            },
            expected);
    }
}

// A sound table that lies wholly or partly outside the file, or at an offset reads cannot reach.
TEST(SoundWalkBounds, SoundTableOutsideTheFileFitsNoEntry)
{
    enum Where { kAt80000000, kAtFFFFFFF8, kJustBelow80000000, kAtEndOfFile, kCountWordOnly };
    struct Case {
        const char* label;
        Where where;
        const char* count_text;
        std::string err;
    };
    const std::string unreadable = "sound table lists 4294967295 entries but only 0 fit in the file\n";
    const Case cases[] = {
        {"at 0x80000000", kAt80000000, "-1", unreadable},
        {"at 0xfffffff8", kAtFFFFFFF8, "-1", unreadable},
        {"at 0x7ffffffc", kJustBelow80000000, "-1", unreadable},
        {"at the end of the file", kAtEndOfFile, "-1", unreadable},
        {"only its count word in the file", kCountWordOnly, "2",
         "sound table lists 2 entries but only 0 fit in the file\n"},
    };
    const Material wave = tone(440, 32000, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "P");
        const uint32_t group = add_group(&plan, "G");
        add_wave_sound(&plan, player, group, "s0", single_wave_rwsd(wave.wave));
        add_wave_sound(&plan, player, group, "s1", single_wave_rwsd(wave.wave));

        Expected expected;
        expected.sound_count = c.count_text;
        expected.status = 1;
        expected.err = c.err;
        build_run_check(
            plan,
            [&](ByteImage* image, ArchiveLayout* layout) {
                uint32_t position = 0;
                switch (c.where) {
                case kAt80000000:
                    position = 0x80000000u;
                    break;
                case kAtFFFFFFF8:
                    position = 0xFFFFFFF8u;
                    break;
                case kJustBelow80000000:
                    position = 0x7FFFFFFCu;
                    break;
                case kAtEndOfFile:
                    position = image_size(*image);
                    break;
                case kCountWordOnly:
                    position = image_append(image, kTableCount);
                    put_be32(image, position, 2);
                    put_be32(image, kRsarFileSize, image_size(*image));
                    break;
                }
                put_be32(image, layout->info_base + kInfoTableOffsets[0], position - layout->info_base);
            },
            expected);
    }
}

}  // namespace
