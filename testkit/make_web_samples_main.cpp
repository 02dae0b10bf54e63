// Writes the archives the web page's browser test runs beside the demo: the mixed sample
// archive; one whose player, group and sound names are not all valid UTF-8, which the web
// build mends; one that names two sounds alike, so that the second file replaces the first;
// two with names at the longest a file name may be and past it; one of thousands of sounds,
// whose run lasts long enough for the test to act while it goes on; one of a few MiB whose
// files pass 8 MiB; one of a dozen sounds whose files are 1 MiB each; one of two sounds of one
// name far apart in the archive, and one of two sounds of one name with thousands of others
// between them; one whose walk lasts seconds (tens of thousands of sounds sharing one tiny
// wave), for the tests that act while a run goes on; one wave and then thousands of sounds
// placed in no group, whose report comes faster than the list can take it; and hundreds of
// sounds of one group in shuffled order.
//
// usage: wavsift_make_web_samples DIRECTORY
//        wavsift_make_web_samples --huge DIRECTORY   (huge.brsar alone: a wave whose WAV file is
//                                                      larger than the page makes in memory)
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/sample_archives.h"

namespace {

// A short wave sound of its own pitch, so that every file differs from the others.
RwsdSpec tone(double frequency)
{
    return single_wave_rwsd(sample_wave(frequency).plan);
}

// Names that are valid UTF-8 and names that are not: stray continuation bytes, cut sequences,
// overlong forms (one of them a slash), surrogates, values past U+10FFFF and Latin-1 bytes.
// No two of them come out alike once mended.
ByteImage names_archive()
{
    ArchiveSpec plan;
    const uint32_t valid_player = add_player(&plan, "Voix\xc3\xa9");           // Voixé
    const uint32_t latin1_player = add_player(&plan, "Pl\xe4yer");             // Latin-1 ä
    const uint32_t valid_group = add_group(&plan, "\xe6\x97\xa5\xe6\x9c\xac");  // 日本
    const uint32_t cut_group = add_group(&plan, "Gruppe\xc3");
    const uint32_t plain_group = add_group(&plan, "plain");
    const std::vector<std::string> sounds = {
        "\xf0\x9f\x8e\xb5 note",        // a four-byte character
        "euro \xe2\x82\xac",             // a three-byte character
        "lone\x80" "cont",               // a continuation byte alone
        "cut\xe6\x97",                   // a three-byte sequence cut short
        "overlong\xc0\xaf" "slash",      // '/' in two bytes
        "overlong3\xe0\x80\xaf",         // '/' in three bytes
        "surrogate\xed\xa0\x80",         // U+D800
        "past\xf4\x90\x80\x80" "end",    // U+110000
        "bytes\xfe\xff",                 // never in UTF-8
        "caf\xe9",                       // Latin-1 é
    };
    const uint32_t players[] = {valid_player, latin1_player};
    const uint32_t groups[] = {valid_group, cut_group, plain_group};
    for (size_t i = 0; i < sounds.size(); ++i) {
        add_wave_sound(&plan, players[i % 2], groups[i % 3], sounds[i], tone(200.0 + 50.0 * static_cast<double>(i)));
    }
    return build_archive(plan);
}

// Two sounds of one player and group with one name, and a third between them: the tool writes
// the first file, then the other sound, then replaces the first file with the second sound's.
ByteImage replaced_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    add_wave_sound(&plan, player, group, "twice", tone(300.0));
    add_wave_sound(&plan, player, group, "between", tone(500.0));
    add_wave_sound(&plan, player, group, "twice", tone(700.0));
    return build_archive(plan);
}

// The longest a file name may be on Linux and macOS, in bytes.
constexpr size_t kLongestName = 255;
constexpr size_t kExtensionLength = 4;

// A group name of kLongestName bytes, most of them two-byte characters, so that bytes count
// and not characters.
std::string longest_group_name()
{
    std::string name = "g";
    while (name.size() + 2 <= kLongestName) {
        name += "\xc3\xa9";
    }
    return name;
}

// A sound and a group directory whose names are as long as a name may be, then a sound whose
// file name is a byte longer: the tool cannot create that file and stops.
ByteImage long_names_archive()
{
    const std::string longest_sound(kLongestName - kExtensionLength, 's');
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    const uint32_t long_group = add_group(&plan, longest_group_name());
    add_wave_sound(&plan, player, group, longest_sound, tone(300.0));
    add_wave_sound(&plan, player, long_group, "in a long group", tone(400.0));
    add_wave_sound(&plan, player, group, longest_sound + "s", tone(500.0));
    return build_archive(plan);
}

// A group directory whose name is a byte longer than a name may be.
ByteImage long_group_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, longest_group_name() + "g");
    add_wave_sound(&plan, player, group, "in a too long group", tone(600.0));
    return build_archive(plan);
}

// The frames of each sound of noise: a second at 32 kHz.
constexpr uint32_t kNoiseFrames = 2286;
constexpr uint16_t kNoiseRate = 32000;
constexpr uint32_t kBytesPerFrame = 8;
// Thousands of sounds in a dozen groups, for a run that lasts long enough to act while it goes on.
constexpr uint32_t kManySounds = 5000;
constexpr uint32_t kManyGroups = 12;
// A few MiB of wave data in two groups, whose WAV files pass 8 MiB: a run read in blocks that
// grow to their largest, and files handed on in several batches.
constexpr uint32_t kBlocksSounds = 300;
constexpr uint32_t kBlocksGroups = 2;
// A dozen sounds of noise of 16 s each, whose WAV files are 1 MiB each (a little less): the last
// few files a save makes come to more than the 8 MiB of memory handed back that a maker keeps.
constexpr uint32_t kLongNoiseSounds = 12;
constexpr uint32_t kLongNoiseSeconds = 16;

// Sounds of noise spread over groups in turn, made without encoding anything: frames of random
// codes with pair 0 predicting nothing, so that they decode to noise at any scale; each a second
// long unless seconds says otherwise.
ByteImage noise_archive(uint32_t sound_count, uint32_t group_count, uint32_t seconds = 1)
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "NOISE");
    std::vector<uint32_t> groups;
    for (uint32_t g = 0; g < group_count; ++g) {
        groups.push_back(add_group(&plan, "GROUP_" + std::to_string(g)));
    }
    const int16_t coefficients[16] = {};
    uint32_t state = 0x2545F491u;
    for (uint32_t i = 0; i < sound_count; ++i) {
        std::vector<uint8_t> frames(static_cast<size_t>(seconds) * kNoiseFrames * kBytesPerFrame);
        for (size_t at = 0; at < frames.size(); ++at) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Header bytes: pair 0, a scale of 8 to 11; code bytes as they come.
            frames[at] = at % kBytesPerFrame == 0 ? static_cast<uint8_t>(8 + (state & 3)) : static_cast<uint8_t>(state);
        }
        add_wave_sound(&plan, player, groups[i % group_count], "NOISE_" + std::to_string(i),
                       single_wave_rwsd(make_wave(frames, coefficients, kNoiseRate)));
    }
    return build_archive(plan);
}

// Two sounds of one player, group and name with 5 MiB of other sounds' wave data between them,
// so that a page sharing the waves among its workers by where they lie gives them to two
// workers: the tool writes the first file, then replaces it with the second sound's.
constexpr uint32_t kFarFillers = 300;
ByteImage far_replaced_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    add_wave_sound(&plan, player, group, "twice", tone(350.0));
    const int16_t coefficients[16] = {};
    for (uint32_t i = 0; i < kFarFillers; ++i) {
        const std::vector<uint8_t> frames(kNoiseFrames * kBytesPerFrame, static_cast<uint8_t>(i));
        add_wave_sound(&plan, player, group, "filler_" + std::to_string(i),
                       single_wave_rwsd(make_wave(frames, coefficients, kNoiseRate)));
    }
    add_wave_sound(&plan, player, group, "twice", tone(750.0));
    return build_archive(plan);
}

// Tens of thousands of sounds of one player and group, each of a name of its own and all of them
// sharing the file of the first, a wave of one frame: an archive of a few MiB whose walk takes
// seconds, while its files are made in no time.
constexpr uint32_t kLongWalkSounds = 60000;
ByteImage long_walk_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    const uint32_t first = add_wave_sound(&plan, player, group, "S_0", tone(440.0));
    for (uint32_t i = 1; i < kLongWalkSounds; ++i) {
        SoundSpec sound = plan.sounds[first];
        sound.name = add_name(&plan, "S_" + std::to_string(i));
        plan.sounds.push_back(sound);
    }
    return build_archive(plan);
}

// Two sounds of one player, group and name with thousands of others between them, all sharing
// one tiny wave: the walk tells of the second long after the first, in a later piece of its
// output, and its file replaces the first's.
constexpr uint32_t kLateFillers = 20000;
ByteImage late_replaced_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    add_wave_sound(&plan, player, group, "twice", tone(350.0));
    const uint32_t first = add_wave_sound(&plan, player, group, "filler_0", tone(440.0));
    for (uint32_t i = 1; i < kLateFillers; ++i) {
        SoundSpec sound = plan.sounds[first];
        sound.name = add_name(&plan, "filler_" + std::to_string(i));
        plan.sounds.push_back(sound);
    }
    add_wave_sound(&plan, player, group, "twice", tone(750.0));
    return build_archive(plan);
}

// One wave sound and then thousands of sounds placed in no group: the walk prints their lines as
// fast as it can, far more than a piece of the report holds, and writes no file for them.
constexpr uint32_t kUnplacedSounds = 6000;
ByteImage unplaced_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    add_wave_sound(&plan, player, group, "the_wave", tone(330.0));
    for (uint32_t i = 0; i < kUnplacedSounds; ++i) {
        add_unplaced_sound(&plan, player, "nowhere_" + std::to_string(i), static_cast<int32_t>(i));
    }
    return build_archive(plan);
}

// Hundreds of sounds of one group in shuffled order, S_k for k = 7919 i mod 400 (7919 is prime,
// so every k comes once): a list ordered by name as the rows come puts each in the middle of
// the rows before it, and splits its blocks again and again.
constexpr uint32_t kShuffledSounds = 400;
constexpr uint32_t kShuffleStep = 7919;
ByteImage shuffled_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    for (uint32_t i = 0; i < kShuffledSounds; ++i) {
        const uint32_t k = (kShuffleStep * i) % kShuffledSounds;
        add_wave_sound(&plan, player, group, "S_" + std::to_string(k), tone(200.0 + static_cast<double>(k)));
    }
    return build_archive(plan);
}

// One wave sound of noise whose WAV file is 280 MiB, more than the page makes whole in memory
// (256 MiB), beside a short one.
constexpr uint32_t kHugeFrames = 80u * 1024 * 1024 / kBytesPerFrame;
ByteImage huge_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    add_wave_sound(&plan, player, group, "short", tone(500.0));
    const int16_t coefficients[16] = {};
    std::vector<uint8_t> frames(static_cast<size_t>(kHugeFrames) * kBytesPerFrame);
    uint32_t state = 0x9E3779B9u;
    for (size_t at = 0; at < frames.size(); ++at) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        frames[at] = at % kBytesPerFrame == 0 ? static_cast<uint8_t>(6 + (state & 3)) : static_cast<uint8_t>(state);
    }
    add_wave_sound(&plan, player, group, "huge", single_wave_rwsd(make_wave(frames, coefficients, kNoiseRate)));
    return build_archive(plan);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--huge") {
        return save_archives({{"huge", huge_archive()}}, argv[2]) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY | --huge DIRECTORY\n", argc > 0 ? argv[0] : "wavsift_make_web_samples");
        return 1;
    }
    const std::vector<NamedArchive> samples = {
        {"mixed", build_sample_archive().image},
        {"names", names_archive()},
        {"replaced", replaced_archive()},
        {"long-names", long_names_archive()},
        {"long-group", long_group_archive()},
        {"many", noise_archive(kManySounds, kManyGroups)},
        {"blocks", noise_archive(kBlocksSounds, kBlocksGroups)},
        {"long-noise", noise_archive(kLongNoiseSounds, 1, kLongNoiseSeconds)},
        {"far-replaced", far_replaced_archive()},
        {"long-walk", long_walk_archive()},
        {"late-replaced", late_replaced_archive()},
        {"unplaced", unplaced_archive()},
        {"shuffled", shuffled_archive()},
    };
    if (!save_archives(samples, argv[1])) {
        return 1;
    }
    std::printf("%zu samples written to %s\n", samples.size(), argv[1]);
    return 0;
}
