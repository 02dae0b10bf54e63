// Builds a bench archive of about the given MiB of GC ADPCM wave data: thousands of mono wave
// sounds of 0.2 to 10 s (tones, chords, chirps and noise at several rates, every one encoded
// from its own synthesised sound) under a few players and groups, each with its own name. Also
// writes the list of waves (where their frames lie, their coefficients and output paths) that
// the floor program works from.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/wave_list.h"
#include "testkit/adpcm_encoder.h"
#include "testkit/archive_builder.h"
#include "testkit/pcm_synth.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// Lengths of the sounds, spread evenly on a log scale so that short sounds are the common ones.
constexpr double kShortestSeconds = 0.2;
constexpr double kLongestSeconds = 10.0;
// Groups of each player, and the directory name the tool gives a group without a name.
constexpr int kGroupsPerPlayer = 3;
constexpr const char* kNoGroupName = "NOGROUPNAME";

// What a player's sounds are made of.
enum class Timbre { kEffect, kVoice, kMusic, kAmbient };

// A player of the archive and the kind of sound it plays.
struct BenchPlayer {
    const char* name;
    const char* prefix;        // start of its sounds' names
    Timbre timbre;
    int32_t rates[2];
};

const BenchPlayer kPlayers[] = {
    {"PLAYER_SE", "SE", Timbre::kEffect, {32000, 22050}},
    {"PLAYER_VOICE", "VO", Timbre::kVoice, {24000, 16000}},
    {"PLAYER_MUSIC", "BGM", Timbre::kMusic, {32000, 44100}},
    {"PLAYER_AMBIENT", "AMB", Timbre::kAmbient, {22050, 16000}},
};
constexpr int kPlayerCount = static_cast<int>(sizeof kPlayers / sizeof kPlayers[0]);

// A small generator of our own, so that every platform builds the same archive.
struct Random {
    uint32_t state;
};

// Next value of the generator, 32 bits.
uint32_t random_next(Random* random)
{
    uint32_t x = random->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random->state = x;
    return x;
}

// A value in [0, 1).
double random_unit(Random* random)
{
    return random_next(random) / 4294967296.0;
}

// A value in [low, high).
double random_between(Random* random, double low, double high)
{
    return low + (high - low) * random_unit(random);
}

// Synthesises one sound of the player's kind.
std::vector<int16_t> synthesise(Random* random, Timbre timbre, int32_t rate, int32_t count)
{
    std::vector<int16_t> pcm;
    switch (timbre) {
    case Timbre::kEffect:
        if (random_next(random) % 2 == 0) {
            pcm = pcm_chirp(random_between(random, 200, 1500), random_between(random, 200, 3000), rate, count,
                            random_between(random, 0.3, 0.8));
        } else {
            pcm = pcm_sine(random_between(random, 300, 2000), rate, count, random_between(random, 0.3, 0.8));
        }
        pcm_apply_decay(&pcm, count / random_between(random, 1.5, 4.0));
        break;
    case Timbre::kVoice: {
        const double root = random_between(random, 90, 260);
        pcm = pcm_chord({root, root * 2.0, root * 3.0}, rate, count, random_between(random, 0.3, 0.7));
        pcm_apply_decay(&pcm, count / random_between(random, 1.0, 3.0));
        break;
    }
    case Timbre::kMusic: {
        const double root = random_between(random, 110, 440);
        pcm = pcm_chord({root, root * 1.25, root * 1.5, root * 2.0}, rate, count, random_between(random, 0.4, 0.8));
        break;
    }
    case Timbre::kAmbient:
        pcm = pcm_white_noise(random_next(random), count, random_between(random, 0.05, 0.3));
        break;
    }
    return pcm;
}

// A wave sound kept until the archive is laid out.
struct PendingWave {
    uint32_t group;
    uint32_t item;
    uint32_t frames_at;        // first frame, from the start of the item's wave data
    ListedWave listed;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ARCHIVE WAVE_LIST MIB\n", argc > 0 ? argv[0] : "make_bench_archive");
        return 1;
    }
    const double target_mib = std::atof(argv[3]);
    if (!(target_mib > 0) || target_mib > 1024) {
        std::fprintf(stderr, "MIB must lie between 0 and 1024\n");
        return 1;
    }
    const double target_bytes = target_mib * kMiB;

    ArchiveSpec plan;
    uint32_t players[kPlayerCount];
    std::vector<uint32_t> groups[kPlayerCount];
    std::vector<std::string> group_names[kPlayerCount];
    for (int p = 0; p < kPlayerCount; ++p) {
        players[p] = add_player(&plan, kPlayers[p].name);
        for (int g = 0; g < kGroupsPerPlayer; ++g) {
            const std::string name = std::string("GROUP_") + kPlayers[p].prefix + "_" + std::to_string(g);
            groups[p].push_back(add_group(&plan, name));
            group_names[p].push_back(name);
        }
    }
    // One group without a name, as real archives have.
    groups[kPlayerCount - 1].push_back(add_unnamed_group(&plan));
    group_names[kPlayerCount - 1].push_back(kNoGroupName);

    Random random = {0x9E3779B9u};
    std::vector<PendingWave> pending;
    double wave_bytes = 0;
    double encode_seconds = 0;
    double audio_seconds = 0;
    while (wave_bytes < target_bytes) {
        const int p = static_cast<int>(random_next(&random) % kPlayerCount);
        const BenchPlayer& player = kPlayers[p];
        const size_t g = random_next(&random) % groups[p].size();
        const int32_t rate = player.rates[random_next(&random) % 2];
        const double seconds = kShortestSeconds * std::exp(random_unit(&random) * std::log(kLongestSeconds / kShortestSeconds));
        const int32_t count = pcm_samples_for(seconds, rate);

        const std::vector<int16_t> pcm = synthesise(&random, player.timbre, rate, count);
        const auto start = std::chrono::steady_clock::now();
        const AdpcmWave encoded = adpcm_encode(pcm);
        encode_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        audio_seconds += seconds;

        PendingWave wave;
        wave.group = groups[p][g];
        wave.item = static_cast<uint32_t>(plan.groups[wave.group].items.size());
        wave.listed.frame_count = static_cast<int32_t>(encoded.frames.size() / kBytesPerFrame);
        wave.listed.sample_rate = rate;
        std::memcpy(wave.listed.coefficients, encoded.coefficients, sizeof encoded.coefficients);
        wave.listed.player = player.name;
        wave.listed.group = group_names[p][g];
        char sound[64];
        std::snprintf(sound, sizeof sound, "%s_%zu_%05zu", player.prefix, g, pending.size());
        wave.listed.sound = sound;

        ByteImage file;
        ByteImage wave_data;
        RwsdLayout layout;
        build_rwsd(single_wave_rwsd(make_wave(encoded.frames, encoded.coefficients, static_cast<uint16_t>(rate))),
                   &file, &wave_data, &layout);
        wave.frames_at = layout.frame_offsets[0];
        add_placed_sound(&plan, players[p], wave.group, sound, file, wave_data);
        pending.push_back(wave);
        wave_bytes += static_cast<double>(encoded.frames.size());
    }

    ArchiveLayout layout;
    const ByteImage archive = build_archive(plan, &layout);
    FILE* list = std::fopen(argv[2], "w");
    if (list == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    for (PendingWave& wave : pending) {
        wave.listed.first_frame = layout.item_wave_data[wave.group][wave.item] + wave.frames_at;
        write_listed_wave(list, wave.listed);
    }
    if (std::fclose(list) != 0 || !save_image(archive, argv[1])) {
        std::fprintf(stderr, "cannot write the bench archive\n");
        return 1;
    }
    std::printf("%zu wave sounds, %.1f s of sound, %d players, %zu groups, %.2f MiB of wave data, "
                "archive %.2f MiB, encoding took %.1f s\n",
                pending.size(), audio_seconds, kPlayerCount, plan.groups.size(), wave_bytes / kMiB,
                image_size(archive) / kMiB, encode_seconds);
    return 0;
}
