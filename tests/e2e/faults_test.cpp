// Faults outside the archive: inputs that are no archive file at all (missing, a directory, empty,
// a FIFO), and output that cannot be made or written (a file or directory in the way, a write that
// fails part way). Each is reported with its message and status 1, and leaves no partial WAV file.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/caged_run.h"
#include "testkit/archive_builder.h"

namespace {

constexpr int kRunSeconds = 10;
// Bytes of one frame; a frame of zero bytes decodes to 14 zero samples with any coefficients.
constexpr size_t kFrameBytes = 8;
constexpr size_t kFrameOutputBytes = 28;

// One wave sound of the archive below: its name and its number of zero frames.
struct ZeroWave {
    std::string name;
    size_t frames;
};

// An archive whose sounds are all in player P, group G, in the order given.
std::string save_archive(const std::string& dir, const std::vector<ZeroWave>& waves)
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    const int16_t coefficients[16] = {};
    for (const ZeroWave& wave : waves) {
        const std::vector<uint8_t> frames(wave.frames * kFrameBytes, 0);
        add_wave_sound(&plan, player, group, wave.name, single_wave_rwsd(make_wave(frames, coefficients, 8000)));
    }
    const std::string path = join_path(dir, "archive.brsar");
    EXPECT_TRUE(save_image(build_archive(plan), path));
    return path;
}

// Paths of what a run left, directories and files alike.
std::vector<std::string> paths_of(const std::vector<TreeEntry>& tree)
{
    std::vector<std::string> paths;
    for (const TreeEntry& entry : tree) {
        paths.push_back(entry.path + (entry.directory ? "/" : ""));
    }
    return paths;
}

// A path that names no archive file: the open or the first read fails.
struct NotAnArchive {
    const char* name;
    std::function<std::string(const std::string& dir)> make;  // returns the path to give the tool
    std::string err;                                          // with PATH for the path given
};

TEST(NotAnArchive, IsReportedWithStatusOneAndNoOutput)
{
    const std::vector<NotAnArchive> cases = {
        {"a missing file", [](const std::string& dir) { return join_path(dir, "missing.brsar"); },
         "error opening PATH for input\n"},
        // fopen opens a directory for reading on Linux; its first read fails.
        {"a directory",
         [](const std::string& dir) {
             const std::string path = join_path(dir, "folder.brsar");
             mkdir(path.c_str(), 0700);
             return path;
         },
         "error reading\n"},
        {"an empty file",
         [](const std::string& dir) {
             const std::string path = join_path(dir, "empty.brsar");
             write_file(path, "");
             return path;
         },
         "error reading\n"},
        {"a file shorter than the header's first eight bytes",
         [](const std::string& dir) {
             const std::string path = join_path(dir, "short.brsar");
             write_file(path, std::string("RSAR\xFE\xFF\x01", 7));
             return path;
         },
         "error reading\n"},
    };
    for (const NotAnArchive& input : cases) {
        SCOPED_TRACE(input.name);
        const std::string dir = make_temp_dir("not-archive");
        const std::string path = input.make(dir);
        const CagedRun caged = run_caged(path, run_within(kRunSeconds));
        EXPECT_EQ(caged.fault, "");
        EXPECT_EQ(caged.run.status, 1);
        EXPECT_EQ(caged.run.out, "wavsift 0.0\n");
        std::string err = input.err;
        const size_t at = err.find("PATH");
        if (at != std::string::npos) {
            err.replace(at, 4, path);
        }
        EXPECT_EQ(caged.run.err, err);
        EXPECT_TRUE(caged.tree.empty());
        remove_tree(dir);
    }
}

// A FIFO opens once a writer comes, but cannot be positioned: the first read fails.
TEST(NotAnArchive, FifoWithAWriterFailsItsFirstRead)
{
    const std::string dir = make_temp_dir("fifo");
    const std::string path = join_path(dir, "pipe.brsar");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);

    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Gives up by itself should the tool never open the FIFO.
        alarm(kRunSeconds);
        signal(SIGPIPE, SIG_IGN);
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) {
            _exit(2);
        }
        const char bytes[] = "RSAR\xFE\xFF\x01\x04 and more bytes than the header needs";
        const bool wrote = write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        close(fd);
        _exit(wrote ? 0 : 3);
    }

    const CagedRun caged = run_caged(path, run_within(kRunSeconds));
    int writer_status = 0;
    waitpid(writer, &writer_status, 0);
    EXPECT_EQ(caged.fault, "");
    EXPECT_EQ(caged.run.status, 1);
    EXPECT_EQ(caged.run.out, "wavsift 0.0\n");
    EXPECT_EQ(caged.run.err, "error reading\n");
    EXPECT_TRUE(caged.tree.empty());
    // The writer got through to the tool: it was not ended by its own alarm.
    EXPECT_FALSE(WIFSIGNALED(writer_status) && WTERMSIG(writer_status) == SIGALRM);
    remove_tree(dir);
}

// Something standing where the tool must make a directory or the file.
struct InTheWay {
    const char* name;
    std::function<void(const std::string& work)> prepare;
    std::vector<std::string> left;  // what the work directory holds afterwards
};

void make_dir(const std::string& path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
}

TEST(OutputFault, SomethingInTheWayStopsTheWalkAtThatSound)
{
    const std::vector<InTheWay> cases = {
        {"a file where the player directory goes",
         [](const std::string& work) { write_file(join_path(work, "P"), "not a directory"); }, {"P"}},
        {"a file where the group directory goes",
         [](const std::string& work) {
             make_dir(join_path(work, "P"));
             write_file(join_path(work, "P/G"), "not a directory");
         },
         {"P/", "P/G"}},
        {"a directory where the WAV file goes",
         [](const std::string& work) {
             make_dir(join_path(work, "P"));
             make_dir(join_path(work, "P/G"));
             make_dir(join_path(work, "P/G/first.wav"));
         },
         {"P/", "P/G/", "P/G/first.wav/"}},
    };
    const std::string dir = make_temp_dir("in-the-way");
    const std::string archive = save_archive(dir, {{"first", 2}, {"second", 2}});
    for (const InTheWay& fault : cases) {
        SCOPED_TRACE(fault.name);
        const CagedRun caged = run_caged(archive, run_within(kRunSeconds), fault.prepare);
        EXPECT_EQ(caged.fault, "");
        EXPECT_EQ(caged.run.status, 1);
        EXPECT_EQ(caged.run.err, "error opening P/G/first.wav for writing\ndump of first failed\n");
        // The walk ends at the failed sound: the second is not even reported.
        const std::string tail = "sounds:\nP/G/first\n";
        ASSERT_GE(caged.run.out.size(), tail.size());
        EXPECT_EQ(caged.run.out.substr(caged.run.out.size() - tail.size()), tail);
        EXPECT_EQ(paths_of(caged.tree), fault.left);
    }
    remove_tree(dir);
}

// Permission bits stop the open only for a user other than root.
TEST(OutputFault, UnwritableGroupDirectoryFailsTheOpen)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into any directory";
    }
    const std::string dir = make_temp_dir("unwritable");
    const std::string archive = save_archive(dir, {{"first", 2}});
    const CagedRun caged = run_caged(archive, run_within(kRunSeconds), [](const std::string& work) {
        make_dir(join_path(work, "P"));
        make_dir(join_path(work, "P/G"));
        chmod(join_path(work, "P/G").c_str(), 0500);
    });
    EXPECT_EQ(caged.fault, "");
    EXPECT_EQ(caged.run.status, 1);
    EXPECT_EQ(caged.run.err, "error opening P/G/first.wav for writing\ndump of first failed\n");
    EXPECT_EQ(paths_of(caged.tree), (std::vector<std::string>{"P/", "P/G/"}));
    remove_tree(dir);
}

// Directories that exist and a file of the same name are used and replaced, not a fault.
TEST(OutputFault, ExistingDirectoriesAndFileAreReused)
{
    const std::string dir = make_temp_dir("reuse");
    const std::string archive = save_archive(dir, {{"first", 2}});
    const CagedRun caged = run_caged(archive, run_within(kRunSeconds), [](const std::string& work) {
        make_dir(join_path(work, "P"));
        make_dir(join_path(work, "P/G"));
        write_file(join_path(work, "P/G/first.wav"), std::string(5000, 'x'));
    });
    EXPECT_EQ(caged.fault, "");
    EXPECT_EQ(caged.run.status, 0) << caged.run.err;
    const std::string written = caged.files.count("P/G/first.wav") != 0 ? caged.files.at("P/G/first.wav") : "";
    EXPECT_EQ(written.size(), kCheckWavHeaderSize + 2 * kFrameOutputBytes);
    EXPECT_EQ(written.substr(kCheckWavHeaderSize), std::string(2 * kFrameOutputBytes, '\0'));
    remove_tree(dir);
}

// A write refused by the file-size limit, at the final flush (a file smaller than the output
// buffer) or in the middle (a larger one): the error, the failed dump, no file left behind and no
// later sound. A file that fits the limit is written whole.
TEST(OutputFault, WriteFailingPartWayLeavesNoPartialFile)
{
    constexpr long long kLimit = 4096;
    struct Case {
        const char* name;
        size_t frames;
        bool fits;
    };
    const Case cases[] = {
        {"a file that fits the limit", (kLimit - kCheckWavHeaderSize) / kFrameOutputBytes, true},
        {"one frame past the limit", (kLimit - kCheckWavHeaderSize) / kFrameOutputBytes + 1, false},
        {"larger than the output buffer", 4000, false},
    };
    for (const Case& size : cases) {
        SCOPED_TRACE(size.name);
        const std::string dir = make_temp_dir("size-limit");
        const std::string archive = save_archive(dir, {{"big", size.frames}, {"after", 1}});
        RunOptions options = run_within(kRunSeconds);
        options.file_size_limit = kLimit;
        const CagedRun caged = run_caged(archive, options);
        EXPECT_EQ(caged.fault, "");
        EXPECT_EQ(caged.run.signal, 0);
        if (size.fits) {
            EXPECT_EQ(caged.run.status, 0) << caged.run.err;
            EXPECT_EQ(paths_of(caged.tree), (std::vector<std::string>{"P/", "P/G/", "P/G/after.wav", "P/G/big.wav"}));
            ASSERT_EQ(caged.files.count("P/G/big.wav"), 1u);
            EXPECT_EQ(caged.files.at("P/G/big.wav").size(), kCheckWavHeaderSize + size.frames * kFrameOutputBytes);
        } else {
            EXPECT_EQ(caged.run.status, 1);
            EXPECT_EQ(caged.run.err, "error writing P/G/big.wav\ndump of big failed\n");
            EXPECT_EQ(paths_of(caged.tree), (std::vector<std::string>{"P/", "P/G/"}));
            EXPECT_EQ(caged.run.out.find("P/G/after"), std::string::npos);
        }
        remove_tree(dir);
    }
}

}  // namespace
