// The whole tool on one archive that holds every kind of sound: the complete report, byte for
// byte, and every file and directory it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"
#include "testkit/rwsd_builder.h"
#include "tests/support/expected_output.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

// Wave format byte of a wave that is not GC ADPCM.
constexpr uint8_t kFormatPcm16 = 1;

// Builds eleven sounds in memory, runs the built tool once on the saved archive, then checks
// stdout, stderr, the exit and the tree it wrote. Each Material pairs the wave that goes into the
// archive with the WAV bytes expected back, so one object feeds both ends of the test.
TEST(FullReport, ArchiveWithEveryKindOfSound)
{
    const Material chime =
        encode_material(pcm_chord({523.25, 659.25, 783.99}, 32000, pcm_samples_for(0.05, 32000), 0.7), 32000);
    const Material hello = encode_material(pcm_chirp(200, 3000, 22050, pcm_samples_for(0.08, 22050), 0.6), 22050);
    // 500 samples end inside a 14-sample GC ADPCM frame: 36 frames hold 504, so the extracted WAV
    // ends in padding.
    Material engine = encode_material(pcm_white_noise(7, 500, 0.3), 16000);
    // Set after encoding, so engine.wav stays the plain sound. A loop flag only adds a note to the
    // report; the file is still written.
    engine.wave.loop = 1;
    const Material click = encode_material(pcm_sine(2000, 48000, 100, 0.9), 48000);
    Material duet = encode_material(pcm_sine(440, 32000, 70, 0.5), 32000);
    // Only the header's channel count changes, which is enough to have the sound skipped.
    duet.wave.channels = 2;
    // The copy takes the channel count of 2 along, so this sound gets both notes, looping first.
    Material duet_loop = duet;
    duet_loop.wave.loop = 1;
    Material raw = encode_material(pcm_sine(440, 32000, 70, 0.5), 32000);
    raw.wave.format = kFormatPcm16;

    ArchiveSpec plan;
    const uint32_t se = add_player(&plan, "SE_PLAYER");
    const uint32_t voice = add_player(&plan, "VOICE_PLAYER");
    const uint32_t bgm = add_player(&plan, "BGM_PLAYER");
    const uint32_t menu = add_player(&plan, "MENU_PLAYER");
    const uint32_t group_se = add_group(&plan, "GROUP_SE");
    const uint32_t group_voice = add_group(&plan, "GROUP_VOICE");
    // Counted among the 3 group entries of INFO but not among the 2 group symbols, as it has no
    // name.
    const uint32_t no_name = add_unnamed_group(&plan);
    // The order of these calls is the order of the sound lines in the report, so a sound added or
    // moved here needs the same change in the expected text.
    add_wave_sound(&plan, se, group_se, "se_chime", single_wave_rwsd(chime.wave));
    add_wave_sound(&plan, voice, group_voice, "voice_hello", single_wave_rwsd(hello.wave));
    add_wave_sound(&plan, se, group_se, "se_engine_loop", single_wave_rwsd(engine.wave));
    add_wave_sound(&plan, menu, group_voice, "voice_duet", single_wave_rwsd(duet.wave));
    add_wave_sound(&plan, menu, group_voice, "voice_duet_loop", single_wave_rwsd(duet_loop.wave));
    add_wave_sound(&plan, menu, group_se, "se_raw", single_wave_rwsd(raw.wave));
    // Without a kind argument the sound passes as a wave sound, and its file's content gets it
    // skipped. seq_jingle holds the same file but is turned away earlier, by its kind word.
    add_placed_sound(&plan, bgm, group_se, "seq_fanfare", build_sequence_file(), ByteImage());
    add_external_sound(&plan, bgm, "bgm_title", "stream/bgm_title.brstm");
    add_placed_sound(&plan, bgm, group_se, "seq_jingle", build_sequence_file(), ByteImage(), kKindSequence);
    // The -1 is the subfile number, which the report prints in the brackets after "where?".
    add_unplaced_sound(&plan, voice, "voice_unused", -1);
    add_wave_sound(&plan, se, no_name, "se_click", single_wave_rwsd(click.wave));

    ArchiveLayout layout;
    const ByteImage image = build_archive(plan, &layout);
    const std::string input = make_temp_dir("report-in");
    // Kept apart from the input directory, so that the listing of this one shows nothing but the
    // tool's output.
    const std::string work = make_temp_dir("report-out");
    const std::string archive = join_path(input, "game_sound.brsar");
    ASSERT_TRUE(save_image(image, archive));

    const ToolRun run = run_wavsift({archive}, work);

    // Offsets come from the layout and chunk sizes from the image itself, so the text follows the
    // builder when sizes shift. The sequence note has no newline, so the bgm_title line runs on
    // directly behind it.
    const std::string expected =
        "wavsift 0.0\n"
        "Ok, so I'm reading " + archive + ".\n"
        "Filesize: " + hex(layout.size) + " (header agrees)\n"
        "Version: 1.4\n"
        "Header size: 0x40\n"
        "Chunk count: 3\n"
        "Chunk 0 at " + hex(layout.symb_chunk) + ", called SYMB, size " +
            hex(get_be32(image, layout.symb_chunk + kChunkSizeWord)) + " (chunklist agrees)\n"
        "Chunk 1 at " + hex(layout.info_chunk) + ", called INFO, size " +
            hex(get_be32(image, layout.info_chunk + kChunkSizeWord)) + " (chunklist agrees)\n"
        "Chunk 2 at " + hex(layout.file_chunk) + ", called FILE, size " +
            hex(get_be32(image, layout.file_chunk + kChunkSizeWord)) + " (chunklist agrees)\n"
        "Symbols:\n"
        "11 sounds\n"
        "4 players\n"
        "2 groups\n"
        "0 banks\n"
        "Info:\n"
        "11 sound entries (starting at " + hex(layout.sound_table) + ")\n"
        "0 bank entries (starting at " + hex(layout.bank_table) + ")\n"
        "4 player entries (starting at " + hex(layout.player_table) + ")\n"
        "11 file entries (starting at " + hex(layout.file_table) + ")\n"
        "3 group entries (starting at " + hex(layout.group_table) + ")\n"
        "something unknown starting at " +
            hex(layout.info_base + get_be32(image, layout.info_base + kInfoUnknownOffset)) + "\n"
        "sounds:\n"
        "SE_PLAYER/GROUP_SE/se_chime\n"
        "VOICE_PLAYER/GROUP_VOICE/voice_hello\n"
        "SE_PLAYER/GROUP_SE/se_engine_loop\n"
        "\tlooping not supported\n"
        "MENU_PLAYER/GROUP_VOICE/voice_duet\n"
        "\tonly mono supported, has 2 channels, skipping\n"
        "MENU_PLAYER/GROUP_VOICE/voice_duet_loop\n"
        "\tlooping not supported\n"
        "\tonly mono supported, has 2 channels, skipping\n"
        "MENU_PLAYER/GROUP_SE/se_raw\n"
        "\tnot GC ADPCM, skipping\n"
        "BGM_PLAYER/GROUP_SE/seq_fanfare\n"
        "\tskipping sequence"
        "BGM_PLAYER/bgm_title = stream/bgm_title.brstm\n"
        "BGM_PLAYER/GROUP_SE/seq_jingle\n"
        "\tI don't get it ******SKIPPING******\n"
        "VOICE_PLAYER/voice_unused where?[-1]\n"
        "SE_PLAYER/NOGROUPNAME/se_click\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    // Skipped and unsupported sounds are not failures: the status stays 0 and stderr empty.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.signal, 0);

    // Only mono GC ADPCM waves make directories: MENU_PLAYER and BGM_PLAYER have none.
    struct Written {
        std::string path;
        const std::string* content;  // null for a directory
    };
    // Listed in path order, because the comparison with the directory listing below depends on
    // order and nothing sorts this table.
    const Written written[] = {
        {"SE_PLAYER", nullptr},
        {"SE_PLAYER/GROUP_SE", nullptr},
        {"SE_PLAYER/GROUP_SE/se_chime.wav", &chime.wav},
        {"SE_PLAYER/GROUP_SE/se_engine_loop.wav", &engine.wav},
        {"SE_PLAYER/NOGROUPNAME", nullptr},
        {"SE_PLAYER/NOGROUPNAME/se_click.wav", &click.wav},
        {"VOICE_PLAYER", nullptr},
        {"VOICE_PLAYER/GROUP_VOICE", nullptr},
        {"VOICE_PLAYER/GROUP_VOICE/voice_hello.wav", &hello.wav},
    };
    std::vector<std::string> want;
    for (const Written& w : written) {
        want.push_back(w.path + (w.content == nullptr ? " dir" : " file " + std::to_string(w.content->size())));
    }
    std::vector<std::string> got;
    for (const TreeEntry& entry : list_tree(work)) {
        got.push_back(entry.path + (entry.directory ? " dir" : " file " + std::to_string(entry.size)));
    }
    // Compares whole lists, so a surplus entry such as a MENU_PLAYER directory fails as surely as
    // a missing one.
    EXPECT_EQ(got, want);
    for (const Written& w : written) {
        if (w.content != nullptr) {
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary content of
            // both files.
            EXPECT_TRUE(read_file(join_path(work, w.path)) == *w.content) << "content of " << w.path;
        }
    }
    // Reached even when an EXPECT above fails, since those do not leave the test.
    remove_tree(input);
    remove_tree(work);
}

}  // namespace
