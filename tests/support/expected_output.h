// What the tool must print and write for a built archive: the report's head, WAV files made
// from decoded samples, and the archive positions the end-to-end tests read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/archive_builder.h"
#include "testkit/byte_image.h"
#include "testkit/rwsd_builder.h"

// RSAR header: position of the recorded file size.
constexpr uint32_t kRsarFileSize = 8;
// RSAR header: position of the header size.
constexpr uint32_t kRsarHeaderSize = 12;
// RSAR header: position of the chunk count.
constexpr uint32_t kRsarChunkCount = 14;
// A chunk's size word follows its tag.
constexpr uint32_t kChunkSizeWord = 4;
// SYMB body: the four name trees' offset words follow the string table's.
constexpr uint32_t kSymbTreeOffsets = 4;
// A name tree's node count is its second word.
constexpr uint32_t kTreeNodeCount = 4;
// INFO body: offset words of the sound, bank, player, file and group table references.
constexpr uint32_t kInfoTableOffsets[5] = {4, 12, 20, 28, 36};
// INFO body: offset word of the sixth table reference.
constexpr uint32_t kInfoUnknownOffset = 44;

// A wave as the archive holds it, and the WAV file the tool must make of it.
struct Material {
    WaveSpec wave;
    std::string wav;
};

// C's %#x: a bare 0, otherwise 0x and lower-case digits.
std::string hex(uint32_t value);

// The big-endian 16-bit word of image at at.
uint32_t image_be16(const ByteImage& image, uint32_t at);

// The report up to "sounds:\n", from the archive's bytes. sound_count, when not null, is the
// text the sound count must print as (for a table that lies outside the file).
std::string report_head(const std::string& path, const ByteImage& image, const ArchiveLayout& layout,
                        const char* sound_count = nullptr);

// Appends value's low 16 bits to out, little-endian.
void append_le16(std::string* out, uint32_t value);

// Appends value to out, little-endian.
void append_le32(std::string* out, uint32_t value);

// A mono 16-bit PCM WAV file: the 44-byte header, then the samples little-endian.
std::string wav_file(uint32_t rate, const std::vector<int16_t>& samples);

// pcm encoded as a GC ADPCM wave at rate, with the WAV file its decoded samples make.
Material encode_material(const std::vector<int16_t>& pcm, uint16_t rate);
