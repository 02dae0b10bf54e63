// Writes the fuzz target's seed corpus into a directory: the mixed sample archive, and small
// damaged variants of it that reach the tool's checks of counts, offsets, lengths and names.
//
// usage: wavsift_make_seed_corpus DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/sample_archives.h"

namespace {

// Positions the damaged seeds patch.
constexpr uint32_t kRsarChunkCount = 14;
constexpr uint32_t kRwsdChunkCountField = 14;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kLargestPositive = 0x7FFFFFFFu;

// The archive with its first length bytes only.
ByteImage cut(const ByteImage& image, uint32_t length)
{
    ByteImage part;
    part.bytes.assign(image.bytes.begin(), image.bytes.begin() + length);
    return part;
}

// The archive with a 32-bit word replaced.
ByteImage patched32(const ByteImage& image, uint32_t at, uint32_t value)
{
    ByteImage copy = image;
    put_be32(&copy, at, value);
    return copy;
}

// The archive with a 16-bit field replaced.
ByteImage patched16(const ByteImage& image, uint32_t at, uint16_t value)
{
    ByteImage copy = image;
    put_be16(&copy, at, value);
    return copy;
}

// One wave sound whose player, group and sound names try to leave the current directory.
ByteImage hostile_names_archive()
{
    ArchiveSpec plan;
    const uint32_t up = add_player(&plan, "..");
    const uint32_t absolute = add_player(&plan, "/abs");
    const uint32_t climb = add_group(&plan, "../../x");
    const uint32_t mixed = add_group(&plan, "a\\b:c");
    add_wave_sound(&plan, up, climb, "", single_wave_rwsd(sample_wave(440.0).plan));
    add_wave_sound(&plan, absolute, mixed, ".", single_wave_rwsd(sample_wave(220.0).plan));
    add_wave_sound(&plan, absolute, climb, "/etc/passwd", single_wave_rwsd(sample_wave(110.0).plan));
    return build_archive(plan);
}

// A wave-sound file whose tag is neither RWSD nor RSEQ: the walk stops with status 1.
ByteImage unknown_file_archive()
{
    ArchiveSpec plan;
    const uint32_t player = add_player(&plan, "P");
    const uint32_t group = add_group(&plan, "G");
    add_wave_sound(&plan, player, group, "first", single_wave_rwsd(sample_wave(440.0).plan));
    add_placed_sound(&plan, player, group, "strange", build_tagged_file("XXXX"), ByteImage());
    add_wave_sound(&plan, player, group, "never", single_wave_rwsd(sample_wave(220.0).plan));
    return build_archive(plan);
}

// The header and three chunks with empty bodies.
ByteImage bare_chunks_archive()
{
    constexpr uint32_t kHeader = 64;
    constexpr uint32_t kChunk = 16;
    ByteImage image;
    image_reserve(&image, kHeader + 3 * kChunk);
    put_rsar_header(&image, kHeader + 3 * kChunk, kHeader, 3);
    const char* tags[3] = {"SYMB", "INFO", "FILE"};
    for (uint32_t j = 0; j < 3; ++j) {
        put_chunk_entry(&image, j, kHeader + kChunk * j, kChunk);
        put_chunk_header(&image, kHeader + kChunk * j, tags[j], kChunk);
    }
    return image;
}

std::vector<NamedArchive> make_seeds()
{
    const SampleArchive sample = build_sample_archive();
    const ByteImage& whole = sample.image;
    const ArchiveLayout& layout = sample.layout;
    const SampleWav& horn = sample.wavs.front();
    const uint32_t horn_file = layout.item_files[horn.group][0];

    std::vector<NamedArchive> seeds;
    seeds.push_back({"mixed", whole});
    seeds.push_back({"cut-in-header", cut(whole, 20)});
    seeds.push_back({"cut-in-info", cut(whole, layout.info_base + 40)});
    seeds.push_back({"cut-in-rwsd", cut(whole, horn_file + 40)});
    seeds.push_back({"cut-in-frames", cut(whole, horn.first_frame + 12)});
    seeds.push_back({"sound-count-all-ones", patched32(whole, layout.sound_table, kAllOnes)});
    seeds.push_back({"sound-count-largest", patched32(whole, layout.sound_table, kLargestPositive)});
    seeds.push_back({"nibbles-largest", patched32(whole, horn.info_block + kWaveInfoNibbles, kLargestPositive)});
    seeds.push_back({"nibbles-negative", patched32(whole, horn.info_block + kWaveInfoNibbles, 0x80000010u)});
    seeds.push_back({"frames-far-away", patched32(whole, horn.info_block + kWaveInfoFrameOffset, 0x7FFFFFF0u)});
    seeds.push_back({"rwsd-chunk-count-negative", patched16(whole, horn_file + kRwsdChunkCountField, 0xFFFF)});
    seeds.push_back({"rsar-chunk-count-largest", patched16(whole, kRsarChunkCount, 0x7FFF)});
    seeds.push_back({"hostile-names", hostile_names_archive()});
    seeds.push_back({"unknown-file", unknown_file_archive()});
    seeds.push_back({"bare-chunks", bare_chunks_archive()});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argc > 0 ? argv[0] : "wavsift_make_seed_corpus");
        return 1;
    }
    const std::vector<NamedArchive> seeds = make_seeds();
    if (!save_archives(seeds, argv[1])) {
        return 1;
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), argv[1]);
    return 0;
}
