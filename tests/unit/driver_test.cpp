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

// A run that reads the archive and writes a WAV file closes both: the archive when the driver
// is done with it, the output file when the wave is written.
TEST(Driver, WholeRunLeavesNoFileOpen)
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    const Material wave = encode_material(pcm_sine(440, 32000, 100, 0.5), 32000);
    add_wave_sound(&plan, player, group, "s", single_wave_rwsd(wave.wave));
    const std::string input = make_temp_dir("driver-in");
    const std::string work = make_temp_dir("driver-out");
    std::string archive = join_path(input, "sounds.brsar");
    ASSERT_TRUE(save_image(build_archive(plan), archive));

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
    EXPECT_TRUE(read_file(join_path(work, "P/G/s.wav")) == wave.wav);
    EXPECT_GE(free_before[0], 0);
    EXPECT_EQ(free_after, free_before);
    remove_tree(input);
    remove_tree(work);
}

}  // namespace
