// A write that fails in the middle of a WAV file while the writes after it would succeed, which
// no file-size limit or full disk gives. This program is linked with -Wl,--wrap=fwrite: every
// fwrite of its own code and of the tool's comes to __wrap_fwrite below, which can refuse one
// chosen write to a file and passes all others on. The driver runs in-process on an archive of
// two sounds; the failed write must end the first sound's file and the walk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/driver.h"
#include "testkit/archive_builder.h"
#include "tests/support/capture.h"
#include "tests/support/test_files.h"
#include "tests/support/write_block.h"

namespace {

// While armed, writes to files (not to standard output or error) are counted from 1, and the
// one numbered failing_write, if any, delivers nothing.
struct WriteFault {
    bool armed = false;
    int failing_write = 0;
    int file_writes = 0;
};

WriteFault write_fault;

}  // namespace

extern "C" size_t __real_fwrite(const void* data, size_t size, size_t count, FILE* stream);

// Takes the place of fwrite: the chosen write fails as one refused by the disk would.
extern "C" size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    if (write_fault.armed && stream != stdout && stream != stderr) {
        ++write_fault.file_writes;
        if (write_fault.file_writes == write_fault.failing_write) {
            errno = EIO;
            return 0;
        }
    }
    return __real_fwrite(data, size, count, stream);
}

namespace {

// Bytes of one frame, and what it gives in the file; zero bytes decode to zero samples.
constexpr size_t kFrameBytes = 8;
constexpr size_t kFrameOutputBytes = 28;
constexpr size_t kWavHeaderBytes = 44;

// What one run of the driver printed and left in its working directory.
struct FaultRun {
    int status = -1;
    CapturedOutput captured;
    std::vector<TreeEntry> tree;
    int file_writes = 0;
};

// Runs the driver on an archive of P/G/big, big_frames zero frames, then P/G/after, one frame,
// in a new working directory, with write number failing_write to a file refused (0: none).
FaultRun run_with_failing_write(size_t big_frames, int failing_write)
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    const int16_t coefficients[16] = {};
    const struct {
        const char* name;
        size_t frames;
    } sounds[] = {{"big", big_frames}, {"after", 1}};
    for (const auto& sound : sounds) {
        const std::vector<uint8_t> bytes(sound.frames * kFrameBytes, 0);
        add_wave_sound(&plan, player, group, sound.name, single_wave_rwsd(make_wave(bytes, coefficients, 32000)));
    }
    const std::string base = make_temp_dir("write-fault");
    std::string archive = join_path(base, "archive.brsar");
    const std::string work = join_path(base, "work");
    FaultRun run;
    char home[4096];
    if (!save_image(build_archive(plan), archive) || mkdir(work.c_str(), 0700) != 0 ||
        getcwd(home, sizeof home) == nullptr || chdir(work.c_str()) != 0) {
        ADD_FAILURE() << "cannot prepare " << work;
        remove_tree(base);
        return run;
    }
    char program[] = "wavsift";
    char* argv[] = {program, &archive[0], nullptr};
    run.captured = capture_output(
        [&] {
            write_fault = WriteFault{true, failing_write, 0};
            const int status = wavsift_run(2, argv);
            write_fault.armed = false;
            return status;
        },
        &run.status);
    EXPECT_EQ(chdir(home), 0) << "cannot return to " << home;
    run.file_writes = write_fault.file_writes;
    run.tree = list_tree(work);
    remove_tree(base);
    return run;
}

// A sound one frame past the second block goes in three writes: two as the block fills, one at
// the end. A failed write is the sound's last, whichever it is: the file is removed, the walk
// ends there, and the next sound is not even reported. Were the writes to go on, a later one
// that succeeds would have the file kept without the block that failed. The first row shows both
// sounds written whole, in three writes and one, when no write fails.
TEST(WriteFault, FailedWriteInTheMiddleEndsTheFileAndTheWalk)
{
    struct Case {
        const char* what;
        int failing_write;
    };
    const Case cases[] = {
        {"no write fails", 0},
        {"the first of three writes fails", 1},
        {"the second of three writes fails", 2},
    };
    const size_t frames = kFirstBlockFrames + kLaterBlockFrames + 1;
    constexpr int kWritesOfBothSounds = 3 + 1;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const FaultRun run = run_with_failing_write(frames, row.failing_write);
        ASSERT_TRUE(run.captured.ok);
        if (row.failing_write == 0) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.captured.err, "");
            EXPECT_EQ(described(run.tree),
                      (std::vector<std::string>{
                          "P/", "P/G/", "P/G/after.wav " + std::to_string(kWavHeaderBytes + kFrameOutputBytes),
                          "P/G/big.wav " + std::to_string(kWavHeaderBytes + frames * kFrameOutputBytes)}));
            EXPECT_EQ(run.file_writes, kWritesOfBothSounds);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.captured.err, "error writing P/G/big.wav\ndump of big failed\n");
        EXPECT_EQ(described(run.tree), (std::vector<std::string>{"P/", "P/G/"}));
        const std::string tail = "sounds:\nP/G/big\n";
        ASSERT_GE(run.captured.out.size(), tail.size());
        EXPECT_EQ(run.captured.out.substr(run.captured.out.size() - tail.size()), tail);
        // Nothing more was written after the failed write.
        EXPECT_EQ(run.file_writes, row.failing_write);
    }
}

}  // namespace
