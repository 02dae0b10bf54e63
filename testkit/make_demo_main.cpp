// Builds the demo archive: players and groups of synthesised wave sounds, plus one of every
// other kind of entry, so that a run on it shows every kind of report line. Also writes a
// manifest of the WAV files the tool must write: path, sample rate and sample count.
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/adpcm_encoder.h"
#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"

namespace {

// A wave sound to synthesise and where it goes.
struct DemoWave {
    const char* player;
    const char* group;   // null: a group without a name
    const char* sound;
    // Narrowed to 16 bits when the wave is made, so it must not exceed 65535; the highest rate
    // used here is 44100.
    int32_t rate;
    std::vector<int16_t> pcm;
    bool loop;
};

// State shared by the helpers while the archive is planned. The name and id vectors run in
// parallel: player_names[i] belongs to players[i], and group_names[i] to groups[i], so both must
// be pushed together.
struct Demo {
    ArchiveSpec plan;
    std::vector<std::string> player_names;
    std::vector<uint32_t> players;
    std::vector<std::string> group_names;
    std::vector<uint32_t> groups;
    // Opened and closed by main; add_demo_wave writes a row to it for each mono wave.
    FILE* manifest;
};

// Looks the name up and adds the player to the plan only on first use, so sounds that repeat a
// name share one player and ids are handed out in order of first mention.
uint32_t player_of(Demo* demo, const std::string& name)
{
    for (size_t i = 0; i < demo->player_names.size(); ++i) {
        if (demo->player_names[i] == name) {
            return demo->players[i];
        }
    }
    demo->player_names.push_back(name);
    demo->players.push_back(add_player(&demo->plan, name));
    return demo->players.back();
}

uint32_t group_of(Demo* demo, const char* name)
{
    // A null name gets a key too, so that later null requests find the same unnamed group instead
    // of adding another.
    const std::string key = name != nullptr ? name : "";
    for (size_t i = 0; i < demo->group_names.size(); ++i) {
        if (demo->group_names[i] == key) {
            return demo->groups[i];
        }
    }
    demo->group_names.push_back(key);
    demo->groups.push_back(name != nullptr ? add_group(&demo->plan, name) : add_unnamed_group(&demo->plan));
    return demo->groups.back();
}

// Encodes the wave, adds it to the archive and records the file the tool will write.
WaveSpec add_demo_wave(Demo* demo, const DemoWave& wave, uint8_t channels = 1)
{
    const AdpcmWave encoded = adpcm_encode(wave.pcm);
    WaveSpec plan = make_wave(encoded.frames, encoded.coefficients, static_cast<uint16_t>(wave.rate));
    plan.loop = wave.loop ? 1 : 0;
    // Changes only the channel count declared for the wave; the frames still come from the single
    // PCM list encoded above.
    plan.channels = channels;
    add_wave_sound(&demo->plan, player_of(demo, wave.player), group_of(demo, wave.group), wave.sound,
                   single_wave_rwsd(plan));
    // Only mono waves get a manifest row, since the tool passes over the others and writes no file
    // for them.
    if (channels == 1) {
        // Fields are separated by tabs, and the path is player/group/sound, as in
        // PLAYER_SE/GROUP_MENU/SE_MENU_BEEP.wav. A null group appears as the directory
        // NOGROUPNAME. The sample count is the one the encoder reports.
        std::fprintf(demo->manifest, "%s/%s/%s.wav\t%d\t%d\n", wave.player,
                     wave.group != nullptr ? wave.group : "NOGROUPNAME", wave.sound, wave.rate,
                     encoded.sample_count);
    }
    return plan;
}

std::vector<int16_t> seconds_of_sine(double frequency, int32_t rate, double seconds, double amplitude)
{
    std::vector<int16_t> pcm = pcm_sine(frequency, rate, pcm_samples_for(seconds, rate), amplitude);
    // The time constant is a third of the length in samples, so the tone ends near e^-3, about 5%
    // of its starting level. For 0.25 s at 32000 Hz that is 8000 / 3, about 2667 samples.
    pcm_apply_decay(&pcm, rate * seconds / 3.0);
    return pcm;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s demo.brsar demo.manifest\n", argc > 0 ? argv[0] : "make_demo");
        return 1;
    }
    Demo demo;
    // Opened before any wave is added, because add_demo_wave prints its rows as it goes.
    demo.manifest = std::fopen(argv[2], "w");
    if (demo.manifest == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }

    // The order of this table sets the order of the sounds and of the manifest rows. The noise
    // seeds are fixed, so each run gives the same samples. JINGLE_LOOP lasts exactly one second,
    // in which 330 Hz and 495 Hz both complete whole cycles, so its end runs into its start
    // without a jump.
    const std::vector<DemoWave> waves = {
        {"PLAYER_SE", "GROUP_MENU", "SE_MENU_BEEP", 32000, seconds_of_sine(880.0, 32000, 0.25, 0.6), false},
        {"PLAYER_SE", "GROUP_MENU", "SE_MENU_BACK", 32000, seconds_of_sine(440.0, 32000, 0.3, 0.6), false},
        {"PLAYER_SE", "GROUP_MENU", "SE_MENU_CHORD", 32000,
         pcm_chord({261.63, 329.63, 392.0}, 32000, pcm_samples_for(1.0, 32000), 0.7), false},
        {"PLAYER_SE", "GROUP_FIELD", "SE_JUMP", 22050, pcm_chirp(300.0, 1200.0, 22050, pcm_samples_for(0.4, 22050), 0.6),
         false},
        {"PLAYER_SE", "GROUP_FIELD", "SE_FALL", 22050, pcm_chirp(1500.0, 200.0, 22050, pcm_samples_for(0.6, 22050), 0.6),
         false},
        {"PLAYER_SE", "GROUP_FIELD", "SE_WIND", 16000, pcm_white_noise(7, pcm_samples_for(0.8, 16000), 0.3), false},
        {"PLAYER_VOICE", "GROUP_VOICE", "VO_HUM_LOW", 24000, seconds_of_sine(110.0, 24000, 1.2, 0.5), false},
        {"PLAYER_VOICE", "GROUP_VOICE", "VO_HUM_HIGH", 24000, seconds_of_sine(220.0, 24000, 1.0, 0.5), false},
        {"PLAYER_VOICE", "GROUP_VOICE", "VO_MINOR_CHORD", 44100,
         pcm_chord({220.0, 261.63, 329.63}, 44100, pcm_samples_for(1.5, 44100), 0.6), false},
        {"PLAYER_MUSIC", "GROUP_JINGLE", "JINGLE_RISE", 32000,
         pcm_chirp(200.0, 2000.0, 32000, pcm_samples_for(1.5, 32000), 0.5), false},
        {"PLAYER_MUSIC", "GROUP_JINGLE", "JINGLE_LOOP", 32000, pcm_chord({330.0, 495.0}, 32000, 32000, 0.6), true},
        {"PLAYER_MUSIC", nullptr, "AMBIENT_HISS", 11025, pcm_white_noise(42, pcm_samples_for(1.0, 11025), 0.2), false},
    };
    for (const DemoWave& wave : waves) {
        add_demo_wave(&demo, wave);
    }

    // A stereo wave and a wave in another format: reported and passed over.
    add_demo_wave(&demo, {"PLAYER_MUSIC", "GROUP_JINGLE", "JINGLE_STEREO", 32000,
                          pcm_sine(523.25, 32000, 16000, 0.5), false},
                  2);
    {
        const AdpcmWave encoded = adpcm_encode(pcm_sine(660.0, 32000, 8000, 0.5));
        WaveSpec pcm16 = make_wave(encoded.frames, encoded.coefficients, 32000);
        // The frames are still ADPCM; only the declared format differs. The sound is added
        // directly and not through add_demo_wave, which would list it in the manifest as a file to
        // expect.
        pcm16.format = 1;
        add_wave_sound(&demo.plan, player_of(&demo, "PLAYER_SE"), group_of(&demo, "GROUP_FIELD"), "SE_PCM16",
                       single_wave_rwsd(pcm16));
    }
    // A sequence, a sound of another kind, an external stream and a sound placed in no group.
    add_placed_sound(&demo.plan, player_of(&demo, "PLAYER_MUSIC"), group_of(&demo, "GROUP_JINGLE"), "SEQ_THEME",
                     build_sequence_file(), ByteImage());
    // Carries the same sequence file and empty second image as SEQ_THEME, but passes the kind
    // explicitly.
    add_placed_sound(&demo.plan, player_of(&demo, "PLAYER_MUSIC"), group_of(&demo, "GROUP_JINGLE"), "BANK_DRUMS",
                     build_sequence_file(), ByteImage(), kKindSequence);
    // Takes a file name in place of sound data, and no group.
    add_external_sound(&demo.plan, player_of(&demo, "PLAYER_MUSIC"), "STRM_TITLE", "title.brstm");
    add_unplaced_sound(&demo.plan, player_of(&demo, "PLAYER_SE"), "SE_UNUSED", 3);

    // Laid out only now, once every sound is in the plan, since anything added later would not be
    // in the image.
    const ByteImage archive = build_archive(demo.plan);
    // Closed before the archive is saved, so a failed save cannot skip it. The result matters
    // because buffered rows may reach the disk only here, and a full disk would show up as a
    // failed close.
    const bool manifest_ok = std::fclose(demo.manifest) == 0;
    if (!save_image(archive, argv[1]) || !manifest_ok) {
        std::fprintf(stderr, "cannot write the demo archive\n");
        return 1;
    }
    return 0;
}
