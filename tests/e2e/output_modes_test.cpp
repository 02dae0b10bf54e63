// The modes of what the tool makes: directories any user may enter and WAV files any user may
// read, as far as the umask allows (the tool asks for 0777 and 0666 and leaves the rest to it).
// POSIX only: Windows has no such modes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"
#include "tests/support/expected_output.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

constexpr mode_t kDirectoryMode = 0777;
constexpr mode_t kFileMode = 0666;
constexpr mode_t kPermissionBits = 07777;

// The permission bits of path, or a value no mode has when it cannot be seen.
mode_t permissions_of(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & kPermissionBits : static_cast<mode_t>(-1);
}

// Umask 0 shows every bit the tool asks for; 027 that the umask takes away what it names.
TEST(OutputModes, DirectoriesAndFilesGetTheFullModeLessTheUmask)
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    const Material wave = encode_material(pcm_sine(440, 8000, 28, 0.5), 8000);
    add_wave_sound(&plan, player, group, "s", single_wave_rwsd(wave.wave));
    const std::string input = make_temp_dir("modes-in");
    const std::string archive = join_path(input, "modes.brsar");
    ASSERT_TRUE(save_image(build_archive(plan), archive));

    for (const mode_t mask : {mode_t{0}, mode_t{027}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const std::string dir = make_temp_dir("modes");
        // The child inherits the umask; the test's own is put back before anything can fail.
        const mode_t saved = umask(mask);
        const ToolRun run = run_wavsift({archive}, dir);
        umask(saved);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(permissions_of(join_path(dir, "P")), kDirectoryMode & ~mask);
        EXPECT_EQ(permissions_of(join_path(dir, "P/G")), kDirectoryMode & ~mask);
        EXPECT_EQ(permissions_of(join_path(dir, "P/G/s.wav")), kFileMode & ~mask);
        remove_tree(dir);
    }
    remove_tree(input);
}

}  // namespace
