// The driver called in-process: a command line without even a program name, and a whole run
// that must leave no file open behind it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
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

// An archive of one wave sound, P/G/s, saved in a new directory; its WAV file's bytes in *wav.
std::string save_one_wave_archive(std::string* wav)
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    const Material wave = encode_material(pcm_sine(440, 32000, 100, 0.5), 32000);
    add_wave_sound(&plan, player, group, "s", single_wave_rwsd(wave.wave));
    *wav = wave.wav;
    const std::string archive = join_path(make_temp_dir("driver-in"), "sounds.brsar");
    EXPECT_TRUE(save_image(build_archive(plan), archive));
    return archive;
}

// A run that reads the archive and writes a WAV file closes both: the archive when the driver
// is done with it, the output file when the wave is written.
TEST(Driver, WholeRunLeavesNoFileOpen)
{
    std::string wav;
    std::string archive = save_one_wave_archive(&wav);
    const std::string work = make_temp_dir("driver-out");

    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(work);
    char program[] = "wavsift";
    char* argv[] = {program, &archive[0], nullptr};
    // Taken right around the run, inside the capture, whose own files stay open meanwhile.
    std::array<int, kDescriptorProbeCount> free_before = {};
    std::array<int, kDescriptorProbeCount> free_after = {};
    int status = -1;
    const CapturedOutput captured = capture_output(
        [&] {
            free_before = lowest_free_descriptors();
            const int run_status = wavsift_run(2, argv);
            free_after = lowest_free_descriptors();
            return run_status;
        },
        &status);
    std::filesystem::current_path(home);

    ASSERT_TRUE(captured.ok);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(captured.err, "");
    EXPECT_TRUE(read_file(join_path(work, "P/G/s.wav")) == wav);
    EXPECT_GE(free_before[0], 0);
    EXPECT_EQ(free_after, free_before);
    remove_tree(std::filesystem::path(archive).parent_path().string());
    remove_tree(work);
}

// A program that runs the tool in-process finds the whole report in standard output's file as
// soon as the run returns, with nothing left in the stream's buffer (standard output to a file
// is fully buffered).
TEST(Driver, ReportIsInItsFileWhenTheRunReturns)
{
    std::string wav;
    std::string archive = save_one_wave_archive(&wav);
    const std::string work = make_temp_dir("driver-out");

    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(work);
    char program[] = "wavsift";
    char* argv[] = {program, &archive[0], nullptr};
    int status = -1;
    const CapturedOutput captured = capture_output([&] { return wavsift_run(2, argv); }, &status);
    std::filesystem::current_path(home);

    ASSERT_TRUE(captured.ok);
    EXPECT_EQ(status, 0);
    EXPECT_NE(captured.out.find("\nsounds:\nP/G/s\n"), std::string::npos) << captured.out;
    EXPECT_EQ(captured.out_at_return, captured.out);
    remove_tree(std::filesystem::path(archive).parent_path().string());
    remove_tree(work);
}

}  // namespace
