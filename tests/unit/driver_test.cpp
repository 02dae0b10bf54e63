// The driver called in-process: a command line without even a program name, and a whole run
// that must leave no file open behind it and its whole report in its file when it returns.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "app/driver.h"
#include "testkit/archive_builder.h"
#include "testkit/open_descriptors.h"
#include "testkit/pcm_synth.h"
#include "tests/support/capture.h"
#include "tests/support/expected_output.h"
#include "tests/support/test_files.h"

namespace {

TEST(Driver, NoArgumentsAtAllNamesWavsiftInTheUsage)
{
    char* argv[] = {nullptr};
    int status = -1;
    const CapturedOutput captured = capture_output([&] { return wavsift_run(0, argv); }, &status);
    ASSERT_TRUE(captured.ok);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(captured.out, "wavsift 0.0\n");
    EXPECT_EQ(captured.err, "usage: wavsift infile.brsar\n");
}

// An in-process run of the driver on an archive of one wave sound, P/G/s, in a new working
// directory.
struct InProcessRun {
    CapturedOutput captured;
    int status = -1;
    std::string work;  // the run's working directory, for the caller to remove
    std::string wav;   // the bytes that P/G/s.wav must hold
};

// Runs the driver as above; before and after are called right around the call, inside the
// output capture, whose own files stay open meanwhile.
InProcessRun run_on_one_wave(const std::function<void()>& before, const std::function<void()>& after)
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    const Material wave = encode_material(pcm_sine(440, 32000, 100, 0.5), 32000);
    add_wave_sound(&plan, player, group, "s", single_wave_rwsd(wave.wave));
    const std::string input = make_temp_dir("driver-in");
    std::string archive = join_path(input, "sounds.brsar");
    EXPECT_TRUE(save_image(build_archive(plan), archive));

    InProcessRun run;
    run.wav = wave.wav;
    run.work = make_temp_dir("driver-out");
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(run.work);
    char program[] = "wavsift";
    char* argv[] = {program, &archive[0], nullptr};
    run.captured = capture_output(
        [&] {
            before();
            const int status = wavsift_run(2, argv);
            after();
            return status;
        },
        &run.status);
    std::filesystem::current_path(home);
    remove_tree(input);
    return run;
}

// A run that reads the archive and writes a WAV file closes both: the archive when the driver
// is done with it, the output file when the wave is written.
TEST(Driver, WholeRunLeavesNoFileOpen)
{
    std::array<int, kDescriptorProbeCount> free_before = {};
    std::array<int, kDescriptorProbeCount> free_after = {};
    const InProcessRun run = run_on_one_wave([&] { free_before = lowest_free_descriptors(); },
                                             [&] { free_after = lowest_free_descriptors(); });
    ASSERT_TRUE(run.captured.ok);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.captured.err, "");
    EXPECT_TRUE(read_file(join_path(run.work, "P/G/s.wav")) == run.wav);
    EXPECT_GE(free_before[0], 0);
    EXPECT_EQ(free_after, free_before);
    remove_tree(run.work);
}

// A program that runs the tool in-process finds the whole report in standard output's file as
// soon as the run returns, with nothing left in the stream's buffer (standard output to a file
// is fully buffered).
TEST(Driver, ReportIsInItsFileWhenTheRunReturns)
{
    const InProcessRun run = run_on_one_wave([] {}, [] {});
    ASSERT_TRUE(run.captured.ok);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.captured.out.find("\nsounds:\nP/G/s\n"), std::string::npos) << run.captured.out;
    EXPECT_EQ(run.captured.out_at_return, run.captured.out);
    remove_tree(run.work);
}

}  // namespace
