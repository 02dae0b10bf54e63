// A write that fails in the middle of a WAV file while the writes after it would succeed, which
// no file-size limit or full disk gives. This program is linked with -Wl,--wrap=fwrite: every
// fwrite of its own code and of the tool's comes to __wrap_fwrite below, which can refuse one
// chosen write to the first sound's file and passes all others on. The driver runs in-process on
// an archive of two sounds, writing the files itself or with threads beside the walk; the failed
// write must end the first sound's file and the walk either way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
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

// The file whose writes are counted, as its name ends.
constexpr const char* kCountedFile = "/big.wav";

// While armed, writes to files (not to standard output or error) are counted from 1, those to
// the counted file on their own, and the counted file's write numbered failing_write, if any,
// delivers nothing. The tool's threads write at once, so the counts are kept under a lock.
struct WriteFault {
    bool armed = false;
    int failing_write = 0;
    int file_writes = 0;
    int counted_writes = 0;
};

WriteFault write_fault;
std::mutex write_fault_lock;

// Whether stream writes the counted file, from the name its descriptor has.
bool writes_counted_file(FILE* stream)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(stream));
    char target[4096];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    const std::string name = length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
    const std::string ending = kCountedFile;
    return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

}  // namespace

extern "C" size_t __real_fwrite(const void* data, size_t size, size_t count, FILE* stream);

// Takes the place of fwrite: the chosen write fails as one refused by the disk would.
extern "C" size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    if (stream != stdout && stream != stderr) {
        const bool counted = writes_counted_file(stream);
        std::lock_guard<std::mutex> guard(write_fault_lock);
        if (write_fault.armed) {
            ++write_fault.file_writes;
            if (counted && ++write_fault.counted_writes == write_fault.failing_write) {
                errno = EIO;
                return 0;
            }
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
    int counted_writes = 0;
};

// Runs the driver with threads on an archive of P/G/big, big_frames zero frames, then P/G/after,
// one frame, in a new working directory, with write number failing_write to big.wav refused (0: none).
FaultRun run_with_failing_write(size_t big_frames, int failing_write, int threads)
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
            {
                std::lock_guard<std::mutex> guard(write_fault_lock);
                write_fault = WriteFault{true, failing_write, 0, 0};
            }
            const int status = wavsift_run_threads(2, argv, threads);
            std::lock_guard<std::mutex> guard(write_fault_lock);
            write_fault.armed = false;
            return status;
        },
        &run.status);
    EXPECT_EQ(chdir(home), 0) << "cannot return to " << home;
    run.file_writes = write_fault.file_writes;
    run.counted_writes = write_fault.counted_writes;
    run.tree = list_tree(work);
    remove_tree(base);
    return run;
}

// A sound one frame past the second block goes in three writes: two as the block fills, one at
// the end. A failed write is the sound's last, whichever it is: the file is removed, the walk
// ends there, and the next sound is not even reported, nor its file left (with threads it may
// have been written meanwhile, and is removed). Were the writes to go on, a later one that
// succeeds would have the file kept without the block that failed. The first row shows both
// sounds written whole, in three writes and one, when no write fails. Each row runs with the
// walk writing the files and with four threads.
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
    for (const int threads : {1, 4}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(row.what) + ", threads " + std::to_string(threads));
            const FaultRun run = run_with_failing_write(frames, row.failing_write, threads);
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
            // Nothing more was written to the file after the failed write, nor, one file at a time,
            // to any other.
            EXPECT_EQ(run.counted_writes, row.failing_write);
            if (threads == 1) {
                EXPECT_EQ(run.file_writes, row.failing_write);
            }
        }
    }
}

}  // namespace
