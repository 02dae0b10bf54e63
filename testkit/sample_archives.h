// Small archives for the fuzz seed corpus and the robustness tests: one archive that holds every
// kind of sound the tool meets, with short waves so that it stays a few KB, and where its parts
// lie. Header-only, so that the seed generator and the end-to-end tests build the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/adpcm_encoder.h"
#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"
#include "testkit/rwsd_builder.h"

// One WAV file that a run on the whole archive writes, and where its samples come from.
struct SampleWav {
    std::string path;              // PLAYER/GROUP/SOUND.wav
    uint32_t group = 0;            // group of the sound in the archive
    uint32_t first_frame = 0;      // absolute offset of the wave's first frame
    uint32_t info_block = 0;       // absolute offset of the wave's info block
    int32_t sample_count = 0;      // samples the whole archive gives
    std::vector<int16_t> samples;  // what the encoder says they decode to
};

// The mixed archive, its layout and the WAV files it gives.
struct SampleArchive {
    ByteImage image;
    ArchiveLayout layout;
    std::vector<SampleWav> wavs;
};

// A wave of the sample archive and the samples it decodes to.
struct SampleWave {
    WaveSpec plan;
    std::vector<int16_t> decoded;
};

// Sample rate of the sample waves.
constexpr uint16_t kSampleRate = 16000;
// Samples of each sample wave: three frames.
constexpr int32_t kSampleWaveLength = 42;

// A short encoded sine.
inline SampleWave sample_wave(double frequency)
{
    const AdpcmWave encoded = adpcm_encode(pcm_sine(frequency, kSampleRate, kSampleWaveLength, 0.5));
    return {make_wave(encoded.frames, encoded.coefficients, kSampleRate), encoded.decoded};
}

// A sample wave with one of its info fields changed by change.
template <typename Change>
inline SampleWave changed_wave(SampleWave wave, Change change)
{
    change(&wave.plan);
    return wave;
}

// Adds a placed wave sound whose wave-sound file holds waves, its subfile k naming wave
// subfile_waves[k], and notes the WAV file at path that the sound's subfile gives (none when
// path is empty); the offsets noted are still relative to the sound's group item.
inline void add_sample_sound(ArchiveSpec* plan, std::vector<SampleWav>* wavs, std::vector<uint32_t>* wav_items,
                             uint32_t player, uint32_t group, const std::string& path, const std::string& name,
                             const std::vector<SampleWave>& waves, const std::vector<int32_t>& subfile_waves = {0},
                             int32_t subfile = 0)
{
    RwsdSpec rwsd;
    for (const SampleWave& wave : waves) {
        rwsd.waves.push_back(wave.plan);
    }
    rwsd.subfile_waves = subfile_waves;
    add_wave_sound(plan, player, group, name, rwsd, subfile);
    if (path.empty()) {
        return;
    }
    ByteImage file;
    ByteImage wave_data;
    RwsdLayout rwsd_layout;
    build_rwsd(rwsd, &file, &wave_data, &rwsd_layout);
    const size_t wave = static_cast<size_t>(subfile_waves[static_cast<size_t>(subfile)]);
    SampleWav wav;
    wav.path = path;
    wav.group = group;
    wav.first_frame = rwsd_layout.frame_offsets[wave];
    wav.info_block = rwsd_layout.wave_infos[wave];
    wav.samples = waves[wave].decoded;
    wav.sample_count = static_cast<int32_t>(wav.samples.size());
    wavs->push_back(wav);
    wav_items->push_back(static_cast<uint32_t>(plan->groups[group].items.size() - 1));
}

// An archive of every kind of entry: wave sounds in a named group, in a group without a name and
// in a group whose file entry uses the group's own offsets; a looping wave; a stereo wave and a
// wave of another format (both passed over); a sequence; a sound of another kind; an external
// sound; an unplaced sound; and two subfiles of one wave-sound file naming its waves crosswise.
// Sounds come in the order of their groups' data, so that a cut through the FILE chunk leaves
// every sound before the cut whole.
inline SampleArchive build_sample_archive()
{
    ArchiveSpec plan;
    std::vector<SampleWav> wavs;
    std::vector<uint32_t> items;
    const uint32_t fanfare = add_player(&plan, "Fanfare");
    const uint32_t voices = add_player(&plan, "Voices");
    const uint32_t brass = add_group(&plan, "Brass");
    const uint32_t unnamed = add_unnamed_group(&plan);
    const uint32_t direct = add_group(&plan, "Direct");

    add_external_sound(&plan, voices, "stream", "stream/theme.brstm");
    add_unplaced_sound(&plan, voices, "lost", 3);

    add_sample_sound(&plan, &wavs, &items, fanfare, brass, "Fanfare/Brass/horn.wav", "horn", {sample_wave(440.0)});
    add_sample_sound(&plan, &wavs, &items, fanfare, brass, "Fanfare/Brass/loop.wav", "loop",
                     {changed_wave(sample_wave(660.0), [](WaveSpec* w) { w->loop = 1; })});
    add_sample_sound(&plan, &wavs, &items, fanfare, brass, "", "stereo",
                     {changed_wave(sample_wave(550.0), [](WaveSpec* w) { w->channels = 2; })});
    add_sample_sound(&plan, &wavs, &items, fanfare, brass, "", "pcm8",
                     {changed_wave(sample_wave(330.0), [](WaveSpec* w) { w->format = 0; })});
    // A wave sound whose file is a sequence, and a sequence sound, which is not looked into.
    add_placed_sound(&plan, voices, brass, "tune", build_sequence_file(), ByteImage(), kKindWave);
    add_placed_sound(&plan, voices, brass, "odd", build_sequence_file(), ByteImage(), kKindSequence);

    const std::vector<SampleWave> duet = {sample_wave(220.0), sample_wave(880.0)};
    add_sample_sound(&plan, &wavs, &items, voices, brass, "Voices/Brass/duet_a.wav", "duet_a", duet, {1, 0}, 0);
    add_sample_sound(&plan, &wavs, &items, voices, brass, "Voices/Brass/duet_b.wav", "duet_b", duet, {1, 0}, 1);

    add_sample_sound(&plan, &wavs, &items, voices, unnamed, "Voices/NOGROUPNAME/hum.wav", "hum",
                     {sample_wave(110.0)});
    add_sample_sound(&plan, &wavs, &items, fanfare, direct, "Fanfare/Direct/direct.wav", "direct",
                     {sample_wave(990.0)});
    // The only item of its group: the group's own offsets are the item's.
    plan.files.back().item_word = kNoGroupItem;

    SampleArchive archive;
    archive.image = build_archive(plan, &archive.layout);
    for (size_t w = 0; w < wavs.size(); ++w) {
        SampleWav wav = wavs[w];
        wav.first_frame += archive.layout.item_wave_data[wav.group][items[w]];
        wav.info_block += archive.layout.item_files[wav.group][items[w]];
        archive.wavs.push_back(wav);
    }
    return archive;
}
