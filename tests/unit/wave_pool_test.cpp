// The driver in-process with threads writing the files beside the walk, against the walk writing
// each file itself: for archives whose files are long and short, share a name, or meet something
// in their way, the report, the messages, the exit status and every file and directory must be
// the same, and the files those the sounds were encoded from; and with standard output a pipe
// that no one reads, the run must end by SIGPIPE with the same files left.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/driver.h"
#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"
#include "testkit/rwsd_builder.h"
#include "tests/support/capture.h"
#include "tests/support/expected_output.h"
#include "tests/support/test_files.h"

namespace {

constexpr int32_t kRate = 32000;
// Threads for the runs that write with a pool: the walk and three workers.
constexpr int kPoolThreads = 4;

// A wave of count samples whose bytes differ from every other's by its frequency.
Material tone_of(double frequency, int32_t count)
{
    return encode_material(pcm_sine(frequency, kRate, count, 0.5), kRate);
}

// What a run did, files and all.
struct PoolRun {
    int status = -1;
    CapturedOutput captured;
    std::vector<std::string> tree;
    std::map<std::string, std::string> files;
};

// Runs the driver with threads on archive in a new working directory that prepare sets up.
PoolRun run_with(std::string archive, const std::function<void(const std::string&)>& prepare, int threads)
{
    PoolRun run;
    const std::string work = make_temp_dir("pool-out");
    prepare(work);
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(work);
    char program[] = "wavsift";
    char* argv[] = {program, &archive[0], nullptr};
    run.captured = capture_output([&] { return wavsift_run_threads(2, argv, threads); }, &run.status);
    std::filesystem::current_path(home);
    const std::vector<TreeEntry> tree = list_tree(work);
    run.tree = described(tree);
    for (const TreeEntry& entry : tree) {
        if (!entry.directory) {
            run.files[entry.path] = read_file(join_path(work, entry.path));
        }
    }
    remove_tree(work);
    return run;
}

// One archive and what stands in the work directory before the run.
struct PoolCase {
    const char* what;
    std::function<void(ArchiveSpec*, std::map<std::string, std::string>*)> build;  // and the files it must leave
    std::function<void(const std::string&)> prepare;
    int status;
};

void nothing(const std::string&) {}

TEST(WavePool, WritesWhatTheWalkAloneWrites)
{
    const std::vector<PoolCase> cases = {
        {"files of many lengths, the longest first, in three groups",
         [](ArchiveSpec* plan, std::map<std::string, std::string>* files) {
             const uint32_t player = add_player(plan, "P");
             const uint32_t groups[] = {add_group(plan, "G0"), add_group(plan, "G1"), add_unnamed_group(plan)};
             const char* directories[] = {"P/G0/", "P/G1/", "P/NOGROUPNAME/"};
             for (int i = 0; i < 12; ++i) {
                 const Material wave = tone_of(200 + 50 * i, 14 * (1 + 2400 / (i + 1)));
                 const std::string name = "s" + std::to_string(i);
                 add_wave_sound(plan, player, groups[i % 3], name, single_wave_rwsd(wave.wave));
                 (*files)[directories[i % 3] + name + ".wav"] = wave.wav;
             }
         },
         nothing, 0},
        {"one name three times, the longest first: the last is kept",
         [](ArchiveSpec* plan, std::map<std::string, std::string>* files) {
             const uint32_t player = add_player(plan, "P");
             const uint32_t group = add_group(plan, "G");
             const int32_t counts[] = {14 * 3000, 14 * 10, 14 * 400};
             for (int i = 0; i < 3; ++i) {
                 const Material wave = tone_of(300 + 100 * i, counts[i]);
                 add_wave_sound(plan, player, group, "same", single_wave_rwsd(wave.wave));
                 (*files)["P/G/same.wav"] = wave.wav;
             }
         },
         nothing, 0},
        {"a damaged sound after long files on their way",
         [](ArchiveSpec* plan, std::map<std::string, std::string>* files) {
             const uint32_t player = add_player(plan, "P");
             const uint32_t group = add_group(plan, "G");
             for (int i = 0; i < 6; ++i) {
                 const Material wave = tone_of(400 + 10 * i, 14 * 2000);
                 add_wave_sound(plan, player, group, "s" + std::to_string(i), single_wave_rwsd(wave.wave));
                 (*files)["P/G/s" + std::to_string(i) + ".wav"] = wave.wav;
             }
             add_placed_sound(plan, player, group, "bad", build_tagged_file("XXXX"), ByteImage());
             add_wave_sound(plan, player, group, "after", single_wave_rwsd(tone_of(500, 140).wave));
         },
         nothing, 1},
        {"a file where a later group's directory must go",
         [](ArchiveSpec* plan, std::map<std::string, std::string>* files) {
             const uint32_t player = add_player(plan, "P");
             const uint32_t first = add_group(plan, "G");
             const uint32_t later = add_group(plan, "H");
             for (int i = 0; i < 4; ++i) {
                 const Material wave = tone_of(600 + 10 * i, 14 * 2000);
                 add_wave_sound(plan, player, first, "s" + std::to_string(i), single_wave_rwsd(wave.wave));
                 (*files)["P/G/s" + std::to_string(i) + ".wav"] = wave.wav;
             }
             add_wave_sound(plan, player, later, "h", single_wave_rwsd(tone_of(700, 140).wave));
             add_wave_sound(plan, player, first, "s4", single_wave_rwsd(tone_of(800, 140).wave));
             (*files)["P/H"] = "in the way";
         },
         [](const std::string& work) {
             std::filesystem::create_directory(join_path(work, "P"));
             write_file(join_path(work, "P/H"), "in the way");
         },
         1},
        {"a directory where a later file must go, and an older file of an earlier name",
         [](ArchiveSpec* plan, std::map<std::string, std::string>* files) {
             const uint32_t player = add_player(plan, "P");
             const uint32_t group = add_group(plan, "G");
             for (int i = 0; i < 5; ++i) {
                 const Material wave = tone_of(900 + 10 * i, 14 * (2000 - 300 * i));
                 add_wave_sound(plan, player, group, "s" + std::to_string(i), single_wave_rwsd(wave.wave));
                 (*files)["P/G/s" + std::to_string(i) + ".wav"] = wave.wav;
             }
             add_wave_sound(plan, player, group, "taken", single_wave_rwsd(tone_of(1000, 140).wave));
         },
         [](const std::string& work) {
             std::filesystem::create_directories(join_path(work, "P/G/taken.wav"));
             write_file(join_path(work, "P/G/s2.wav"), "an older file");
         },
         1},
    };
    for (const PoolCase& row : cases) {
        SCOPED_TRACE(row.what);
        ArchiveSpec plan;
        std::map<std::string, std::string> expected_files;
        row.build(&plan, &expected_files);
        const std::string input = make_temp_dir("pool-in");
        const std::string archive = join_path(input, "sounds.brsar");
        ASSERT_TRUE(save_image(build_archive(plan), archive));
        const PoolRun alone = run_with(archive, row.prepare, 1);
        const PoolRun pooled = run_with(archive, row.prepare, kPoolThreads);
        remove_tree(input);
        ASSERT_TRUE(alone.captured.ok);
        ASSERT_TRUE(pooled.captured.ok);
        EXPECT_EQ(alone.status, row.status) << alone.captured.err;
        EXPECT_EQ(pooled.status, alone.status);
        EXPECT_EQ(pooled.captured.out, alone.captured.out);
        EXPECT_EQ(pooled.captured.err, alone.captured.err);
        EXPECT_EQ(pooled.tree, alone.tree);
        EXPECT_TRUE(alone.files == expected_files);
        EXPECT_TRUE(pooled.files == expected_files);
    }
}

#if !defined(_WIN32)
// Runs the driver with threads on archive in a child process in the new directory work, its
// standard output (and error too, when both) a pipe whose reading end is closed already; the
// child's wait status.
int run_into_closed_pipe(std::string archive, const std::string& work, int threads, bool both)
{
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    close(ends[0]);
    // Nothing of this process's own output may be left in the child's buffers.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (dup2(ends[1], STDOUT_FILENO) < 0 || dup2(both ? ends[1] : null_fd, STDERR_FILENO) < 0 ||
            chdir(work.c_str()) != 0) {
            _exit(2);
        }
        char program[] = "wavsift";
        char* argv[] = {program, &archive[0], nullptr};
        _exit(wavsift_run_threads(2, argv, threads));
    }
    close(ends[1]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return status;
}

// The report's first 4 KiB reach the pipe in the middle of the walk, with files on their way,
// or a damaged sound's message comes before that, its standard output flushed first into the
// pipe; the run must end there as it would have with every file written in order, no file or
// directory past that point left behind.
TEST(WavePool, ClosedPipeEndsTheRunWhereItWouldHave)
{
    struct Case {
        const char* what;
        int damaged;  // the sound that is damaged, or -1
        bool both;    // standard error into the pipe too
    };
    const Case cases[] = {
        {"the report fills the pipe's buffer", -1, false},
        {"the same with standard error in the pipe", -1, true},
        {"a damaged sound's message", 40, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ArchiveSpec plan;
        const uint32_t player = add_player(&plan, "PLAYER_OF_THE_SOUNDS");
        const uint32_t groups[] = {add_group(&plan, "GROUP_OF_EVEN_SOUNDS"), add_group(&plan, "GROUP_OF_ODD_SOUNDS")};
        const int16_t coefficients[16] = {};
        constexpr int kSounds = 300;
        for (int i = 0; i < kSounds; ++i) {
            const std::string name = "SOUND_" + std::to_string(i);
            if (i == row.damaged) {
                add_placed_sound(&plan, player, groups[i % 2], name, build_tagged_file("XXXX"), ByteImage());
                continue;
            }
            const std::vector<uint8_t> frames(8 * static_cast<size_t>(20 + (i * 37) % 400), static_cast<uint8_t>(i));
            add_wave_sound(&plan, player, groups[i % 2], name, single_wave_rwsd(make_wave(frames, coefficients, 8000)));
        }
        const std::string input = make_temp_dir("pool-pipe-in");
        const std::string archive = join_path(input, "sounds.brsar");
        ASSERT_TRUE(save_image(build_archive(plan), archive));
        std::vector<std::string> trees[2];
        const int threads[2] = {1, kPoolThreads};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("threads " + std::to_string(threads[k]));
            const std::string work = make_temp_dir("pool-pipe");
            const int status = run_into_closed_pipe(archive, work, threads[k], row.both);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
            trees[k] = described(list_tree(work));
            remove_tree(work);
        }
        remove_tree(input);
        // Some files were written before the report met the pipe, and not all.
        EXPECT_GT(trees[0].size(), 3u);
        EXPECT_LT(trees[0].size(), static_cast<size_t>(kSounds));
        EXPECT_EQ(trees[1], trees[0]);
    }
}
#endif

}  // namespace
