// Names that try to leave the current directory or to split a path component: every output stays
// below the current directory, under exactly the names the tool makes of them. Names too long for
// the file system fail the open and end the run with status 1.
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/caged_run.h"
#include "testkit/sample_archives.h"

namespace {

constexpr int kRunSeconds = 10;
// A path component of the file system holds at most this many bytes (255 on NTFS too).
#if defined(NAME_MAX)
constexpr size_t kLongestComponent = NAME_MAX;
#else
constexpr size_t kLongestComponent = 255;
#endif
// Length of ".wav".
constexpr size_t kWavSuffixLength = 4;
// Stands for a group without a name in the cases below.
const char* const kNoGroup = "(no name)";

// One sound's names and the file the tool must make of them.
struct NameCase {
    std::string player;
    std::string group;  // kNoGroup: a group without a name
    std::string sound;
    std::string path;   // below the current directory
};

// An archive of one wave sound with the given names.
std::string save_named_archive(const std::string& dir, const std::string& player, const std::string& group,
                               const std::string& sound)
{
    ArchiveSpec plan;
    const uint32_t p = add_player(&plan, player);
    const uint32_t g = group != kNoGroup ? add_group(&plan, group) : add_unnamed_group(&plan);
    add_wave_sound(&plan, p, g, sound, single_wave_rwsd(sample_wave(440.0).plan));
    const std::string path = join_path(dir, "names.brsar");
    EXPECT_TRUE(save_image(build_archive(plan), path));
    return path;
}

// The directories and the file that a run writing path leaves, described.
std::vector<std::string> tree_for(const std::string& path, long long size)
{
    const size_t player_end = path.find('/');
    const size_t group_end = path.find('/', player_end + 1);
    return {path.substr(0, player_end) + "/", path.substr(0, group_end) + "/", path + " " + std::to_string(size)};
}

TEST(HostileNames, StayBelowTheCurrentDirectoryUnderTheNamesMadeOfThem)
{
    const long long wav_size = static_cast<long long>(kCheckWavHeaderSize) + 2 * kSampleWaveLength;
    const std::vector<NameCase> cases = {
        {"..", "..", "..", "_/_/_.wav"},
        {".", "...", "....", "_/_/_.wav"},
        {"", "", "", "_/_/_.wav"},
        {"/abs", "G", "s", "_abs/G/s.wav"},
        {"P", "../../x", "s", "P/.._.._x/s.wav"},
        {"P", "G", "../../../escaped", "P/G/.._.._.._escaped.wav"},
        {"P", "G", "/etc/passwd", "P/G/_etc_passwd.wav"},
        {"P", "G", "a\\b:c", "P/G/a_b_c.wav"},
        {"C:\\Windows", "G", "s", "C__Windows/G/s.wav"},
        {"P", "G", ".hidden", "P/G/.hidden.wav"},
        {"P", "G", "..wav", "P/G/..wav.wav"},
        {"P", "G", "caf\xC3\xA9 \t*?", "P/G/caf\xC3\xA9 \t*?.wav"},
        {"NOGROUPNAME", kNoGroup, "..", "NOGROUPNAME/NOGROUPNAME/_.wav"},
        {"P", kNoGroup, "../x", "P/NOGROUPNAME/.._x.wav"},
        // The longest name that still fits one component with ".wav" behind it.
        {"P", "G", std::string(kLongestComponent - kWavSuffixLength, 's'),
         "P/G/" + std::string(kLongestComponent - kWavSuffixLength, 's') + ".wav"},
        {std::string(kLongestComponent, 'p'), std::string(kLongestComponent, 'g'), "s",
         std::string(kLongestComponent, 'p') + "/" + std::string(kLongestComponent, 'g') + "/s.wav"},
    };
    const std::string dir = make_temp_dir("names");
    for (const NameCase& name : cases) {
        SCOPED_TRACE(name.path);
        const CagedRun caged = run_caged(save_named_archive(dir, name.player, name.group, name.sound), run_within(kRunSeconds));
        EXPECT_EQ(caged.fault, "");
        EXPECT_EQ(caged.run.status, 0) << caged.run.err;
        EXPECT_EQ(caged.run.err, "");
        EXPECT_EQ(described(caged.tree), tree_for(name.path, wav_size));
    }
    remove_tree(dir);
}

// A name longer than a path component can be: the open fails, the walk stops, and only the
// directories that could be made stay.
TEST(HostileNames, TooLongForTheFileSystemFailTheOpen)
{
    const std::string too_long(kLongestComponent + 1, 'x');
    const std::string sound_too_long(kLongestComponent - kWavSuffixLength + 1, 's');
    struct LongCase {
        const char* name;
        std::string player;
        std::string group;
        std::string sound;
        std::vector<std::string> directories;  // that the run leaves
    };
    const std::vector<LongCase> cases = {
        {"player", too_long, "G", "s", {}},
        {"group", "P", too_long, "s", {"P"}},
        {"sound, one byte too long with the suffix", "P", "G", sound_too_long, {"P", "P/G"}},
    };
    const std::string dir = make_temp_dir("long-names");
    for (const LongCase& name : cases) {
        SCOPED_TRACE(name.name);
        const CagedRun caged =
            run_caged(save_named_archive(dir, name.player, name.group, name.sound), run_within(kRunSeconds));
        EXPECT_EQ(caged.fault, "");
        EXPECT_EQ(caged.run.status, 1);
        EXPECT_EQ(caged.run.err, "error opening " + name.player + "/" + name.group + "/" + name.sound +
                                     ".wav for writing\ndump of " + name.sound + " failed\n");
        std::vector<std::string> directories;
        for (const std::string& path : name.directories) {
            directories.push_back(path + "/");
        }
        EXPECT_EQ(described(caged.tree), directories);
    }
    remove_tree(dir);
}

}  // namespace
