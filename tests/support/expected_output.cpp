// What the tool must print and write for a built archive.
#include "tests/support/expected_output.h"

#include "testkit/adpcm_encoder.h"

std::string hex(uint32_t value)
{
    // Zero needs its own answer: the loop below would gather no digits and leave a bare "0x".
    if (value == 0) {
        return "0";
    }
    std::string digits;
    // Takes the lowest four bits first and puts each digit in front, so 0x1a3 grows as "3", "a3",
    // "1a3", with no leading zeros.
    for (; value != 0; value >>= 4) {
        digits.insert(digits.begin(), "0123456789abcdef"[value & 15]);
    }
    return "0x" + digits;
}

uint32_t image_be16(const ByteImage& image, uint32_t at)
{
    // There is no bounds check, so both at and at + 1 must lie inside the image.
    return (static_cast<uint32_t>(image.bytes[at]) << 8) | image.bytes[at + 1];
}

std::string report_head(const std::string& path, const ByteImage& image, const ArchiveLayout& layout,
                        const char* sound_count)
{
    // The agreement notes and the version are fixed text, so this head fits only an archive whose
    // recorded sizes match its real ones.
    std::string out = "wavsift 0.0\nOk, so I'm reading " + path + ".\nFilesize: " + hex(image_size(image)) +
                      " (header agrees)\nVersion: 1.4\nHeader size: " + hex(image_be16(image, kRsarHeaderSize)) +
                      "\nChunk count: " + std::to_string(image_be16(image, kRsarChunkCount)) + "\n";
    const uint32_t chunks[3] = {layout.symb_chunk, layout.info_chunk, layout.file_chunk};
    const char* const tags[3] = {"SYMB", "INFO", "FILE"};
    for (uint32_t j = 0; j < 3; ++j) {
        out += "Chunk " + std::to_string(j) + " at " + hex(chunks[j]) + ", called " + tags[j] + ", size " +
               hex(get_be32(image, chunks[j] + kChunkSizeWord)) + " (chunklist agrees)\n";
    }
    out += "Symbols:\n";
    const char* const labels[4] = {"sounds", "players", "groups", "banks"};
    for (uint32_t t = 0; t < 4; ++t) {
        const uint32_t tree = layout.symb_base + get_be32(image, layout.symb_base + kSymbTreeOffsets + 4 * t);
        const int32_t nodes = static_cast<int32_t>(get_be32(image, tree + kTreeNodeCount));
        // A tree with n names has n leaves and n - 1 inner nodes, 2n - 1 in all: 7 nodes print as
        // 7 / 2 + 1 = 4 names. Counts of 1 or less print as they stand.
        out += std::to_string(nodes <= 1 ? nodes : nodes / 2 + 1) + " " + labels[t] + "\n";
    }
    out += "Info:\n";
    const char* const kinds[5] = {"sound", "bank", "player", "file", "group"};
    for (uint32_t t = 0; t < 5; ++t) {
        const uint32_t position = layout.info_base + get_be32(image, layout.info_base + kInfoTableOffsets[t]);
        // With sound_count given, the word at position is not read, so the sound table may lie
        // beyond the image; its position is still printed.
        const std::string count = t == 0 && sound_count != nullptr
                                      ? std::string(sound_count)
                                      : std::to_string(static_cast<int32_t>(get_be32(image, position)));
        out += count + " " + kinds[t] + " entries (starting at " + hex(position) + ")\n";
    }
    out += "something unknown starting at " +
           hex(layout.info_base + get_be32(image, layout.info_base + kInfoUnknownOffset)) + "\n";
    return out + "sounds:\n";
}

void append_le16(std::string* out, uint32_t value)
{
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void append_le32(std::string* out, uint32_t value)
{
    append_le16(out, value & 0xFFFF);
    append_le16(out, value >> 16);
}

std::string wav_file(uint32_t rate, const std::vector<int16_t>& samples)
{
    const uint32_t data_size = static_cast<uint32_t>(samples.size()) * 2;
    std::string out = "RIFF";
    // The RIFF size leaves out its own tag and size word: 44 - 8 = 36 header bytes plus the data,
    // so 100 samples give 200 + 36 = 236.
    append_le32(&out, data_size + 36);
    out += "WAVEfmt ";
    append_le32(&out, 16);
    append_le16(&out, 1);
    append_le16(&out, 1);
    append_le32(&out, rate);
    append_le32(&out, rate * 2);
    append_le16(&out, 2);
    append_le16(&out, 16);
    out += "data";
    append_le32(&out, data_size);
    for (int16_t sample : samples) {
        append_le16(&out, static_cast<uint16_t>(sample));
    }
    return out;
}

Material encode_material(const std::vector<int16_t>& pcm, uint16_t rate)
{
    const AdpcmWave encoded = adpcm_encode(pcm);
    Material material;
    material.wave = make_wave(encoded.frames, encoded.coefficients, rate);
    // ADPCM loses detail, so the expected file comes from the decoded samples, not from pcm.
    material.wav = wav_file(rate, encoded.decoded);
    return material;
}
