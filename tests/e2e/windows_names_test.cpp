// Names that Windows cannot take as file names as they are: characters it refuses, device names
// and a trailing dot or space. On Windows each becomes a name it can create; elsewhere only the
// separators and names of dots are replaced. Either way every sound of the archive is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "audio/wav_header.h"
#include "testkit/adpcm_encoder.h"
#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"
#include "testkit/rwsd_builder.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

constexpr uint16_t kRate = 16000;
constexpr int32_t kToneSamples = 100;

// A name as the archive holds it, and the path component the tool must make of it.
struct NameCase {
    const char* name;
    const char* on_windows;
    const char* elsewhere;
};

// Every case differs from the others on Windows too, where names differing in case collide.
const NameCase kSoundNames[] = {
    {"plain", "plain", "plain"},
    {"sl/bs\\co:", "sl_bs_co_", "sl_bs_co_"},
    {"..", "_", "_"},
    {"lt<gt>", "lt_gt_", "lt<gt>"},
    {"quote\"", "quote_", "quote\""},
    {"pipe|ask?star*", "pipe_ask_star_", "pipe|ask?star*"},
    {"tab\tone\x01us\x1f", "tab_one_us_", "tab\tone\x01us\x1f"},
    {"CON", "_CON", "CON"},
    {"con.x", "_con.x", "con.x"},
    {"Nul", "_Nul", "Nul"},
    {"aux.a.b", "_aux.a.b", "aux.a.b"},
    {"PRN", "_PRN", "PRN"},
    {"COM1", "_COM1", "COM1"},
    {"lpt9.z", "_lpt9.z", "lpt9.z"},
    {"CON .y", "_CON .y", "CON .y"},
    {"dot.", "dot_", "dot."},
    {"space ", "space_", "space "},
    // Near misses: no device, nothing trailing.
    {"COM0", "COM0", "COM0"},
    {"LPT10", "LPT10", "LPT10"},
    {"CONSOLE", "CONSOLE", "CONSOLE"},
    {"xNUL", "xNUL", "xNUL"},
    {".CON", ".CON", ".CON"},
    {" lead", " lead", " lead"},
};

const NameCase kPlainPlayer = {"P", "P", "P"};
const NameCase kPlainGroup = {"G", "G", "G"};

// A player and a group, each name a directory.
struct DirectoryCase {
    NameCase player;
    NameCase group;
};

const DirectoryCase kDirectoryNames[] = {
    {{"AUX", "_AUX", "AUX"}, kPlainGroup},
    {kPlainPlayer, {"nul.grp", "_nul.grp", "nul.grp"}},
    {{"pl?yer", "pl_yer", "pl?yer"}, {"gr*up", "gr_up", "gr*up"}},
    {{"player.", "player_", "player."}, {"group ", "group_", "group "}},
    {{"Com9", "_Com9", "Com9"}, {"lpt1.", "_lpt1_", "lpt1."}},
};

// The sound whose file a test blocks, in its player and group.
const NameCase kBlockedPlayer = {"AUX", "_AUX", "AUX"};
const NameCase kBlockedGroup = {"lpt1.", "_lpt1_", "lpt1."};
const NameCase kBlockedSound = {"CON", "_CON", "CON"};

// The component the tool must make of c on this platform.
std::string expected_component(const NameCase& c)
{
#if defined(_WIN32)
    return c.on_windows;
#else
    return c.elsewhere;
#endif
}

// The WAV file the tool makes of samples.
std::string wav_file(const std::vector<int16_t>& samples)
{
    uint8_t header[kWavHeaderSize];
    build_wav_header(header, static_cast<int32_t>(samples.size()), kRate, 1);
    std::string file(reinterpret_cast<const char*>(header), sizeof header);
    for (int16_t sample : samples) {
        const uint16_t bits = static_cast<uint16_t>(sample);
        file += static_cast<char>(bits & 0xFF);
        file += static_cast<char>(bits >> 8);
    }
    return file;
}

// Everything below dir, sorted: a directory as "path/", a file as "path size".
std::vector<std::string> describe_tree(const std::string& dir)
{
    std::vector<std::string> lines;
    for (const TreeEntry& entry : list_tree(dir)) {
        lines.push_back(entry.directory ? entry.path + "/" : entry.path + " " + std::to_string(entry.size));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The tool's run on an archive of one player and one group holding a sound of each name;
// checks that each lands, whole, under its expected components.
void expect_every_sound_written(const NameCase& player_name, const NameCase& group_name,
                                const std::vector<NameCase>& sound_names)
{
    const AdpcmWave encoded = adpcm_encode(pcm_sine(440.0, kRate, kToneSamples, 0.5));
    const WaveSpec wave = make_wave(encoded.frames, encoded.coefficients, kRate);
    const std::string wav = wav_file(encoded.decoded);

    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, player_name.name);
    const uint32_t group = add_group(&plan, group_name.name);
    for (const NameCase& c : sound_names) {
        add_wave_sound(&plan, player, group, c.name, single_wave_rwsd(wave));
    }
    const std::string dir = make_temp_dir("names");
    const std::string archive_dir = make_temp_dir("names-archive");
    const std::string archive = join_path(archive_dir, "names.brsar");
    ASSERT_TRUE(save_image(build_archive(plan), archive));

    const ToolRun run = run_wavsift({archive}, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, "");
    // The report shows the names as the archive holds them.
    for (const NameCase& c : sound_names) {
        const std::string line = std::string("\n") + player_name.name + "/" + group_name.name + "/" + c.name + "\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << c.name;
    }

    // Real nested directories, and one file of the whole wave per sound.
    const std::string player_dir = expected_component(player_name);
    const std::string group_dir = player_dir + "/" + expected_component(group_name);
    std::vector<std::string> expected = {player_dir + "/", group_dir + "/"};
    for (const NameCase& c : sound_names) {
        expected.push_back(group_dir + "/" + expected_component(c) + ".wav " + std::to_string(wav.size()));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(describe_tree(dir), expected);
    for (const NameCase& c : sound_names) {
        EXPECT_EQ(read_file(join_path(dir, group_dir + "/" + expected_component(c) + ".wav")), wav) << c.name;
    }
    remove_tree(dir);
    remove_tree(archive_dir);
}

TEST(WindowsNames, EverySoundLandsUnderAFileNameThePlatformCanCreate)
{
    expect_every_sound_written(kPlainPlayer, kPlainGroup,
                               std::vector<NameCase>(std::begin(kSoundNames), std::end(kSoundNames)));
}

TEST(WindowsNames, PlayerAndGroupDirectoriesAreMadeTheSameWay)
{
    for (const DirectoryCase& c : kDirectoryNames) {
        SCOPED_TRACE(std::string(c.player.name) + " / " + c.group.name);
        expect_every_sound_written(c.player, c.group, {{"s", "s", "s"}});
    }
}

// A path in a message shows the components as made, joined by the platform's separator.
TEST(WindowsNames, MessagesShowTheMadeComponents)
{
    const AdpcmWave encoded = adpcm_encode(pcm_sine(440.0, kRate, kToneSamples, 0.5));
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, kBlockedPlayer.name);
    const uint32_t group = add_group(&plan, kBlockedGroup.name);
    add_wave_sound(&plan, player, group, kBlockedSound.name,
                   single_wave_rwsd(make_wave(encoded.frames, encoded.coefficients, kRate)));
    const std::string dir = make_temp_dir("names");
    const std::string archive_dir = make_temp_dir("names-archive");
    const std::string archive = join_path(archive_dir, "names.brsar");
    ASSERT_TRUE(save_image(build_archive(plan), archive));

    // A directory standing where the file must go makes the open fail.
    const std::string file_path = expected_component(kBlockedPlayer) + "/" + expected_component(kBlockedGroup) + "/" +
                                  expected_component(kBlockedSound) + ".wav";
    std::error_code ignored;
    ASSERT_TRUE(std::filesystem::create_directories(join_path(dir, file_path), ignored));

    const ToolRun run = run_wavsift({archive}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error opening " + native_path(file_path) + " for writing\ndump of " +
                           std::string(kBlockedSound.name) + " failed\n");
    remove_tree(dir);
    remove_tree(archive_dir);
}

}  // namespace
