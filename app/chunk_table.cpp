/*
 * Walks the archive's chunk table in order, prints what each entry and the chunk it points to say,
 * and records where the bodies of three known kinds begin. The caller has to pass the bases
 * zeroed, because nothing here resets them and a base left at zero means that the chunk was not
 * found. Sizes that disagree and unknown tags are reported and the scan goes on; a tag that cannot
 * be read ends it.
 */
#include "app/chunk_table.h"

#include <cstdio>
#include <cstring>

#include "io/console.h"
#include "io/field_readers.h"

namespace {

// The chunk table follows the 16-byte header; each entry is an offset and a listed size.
constexpr uint32_t kChunkTable = 16;
constexpr uint32_t kChunkEntrySize = 8;
constexpr uint32_t kEntryListedSize = 4;
// A chunk starts with its tag and its size word; the body follows.
constexpr uint32_t kChunkSizeWord = 4;
constexpr uint32_t kChunkBody = 8;
constexpr uint32_t kTagLength = 4;

// Each tag as a big-endian word, so that one word read can drive the switch: S Y M B is 53 59 4D
// 42.
constexpr int32_t kTagSymb = 0x53594D42;
constexpr int32_t kTagInfo = 0x494E464F;
constexpr int32_t kTagFile = 0x46494C45;

}  // namespace

int scan_chunk_table(WindowedReader* reader, int32_t header_size, int32_t chunk_count, ChunkBases* bases)
{
    for (int32_t j = 0; j < chunk_count; ++j) {
        char tag[kTagLength + 1];
        // The extra byte stays zero and ends the string for printf.
        std::memset(tag, 0, sizeof tag);
        const uint32_t entry = kChunkTable + kChunkEntrySize * static_cast<uint32_t>(j);
        const uint32_t chunk_offset = static_cast<uint32_t>(read_be32_at(entry, reader));
        if (reader_read(reinterpret_cast<uint8_t*>(tag), reader_offset(chunk_offset), kTagLength, reader) !=
            kTagLength) {
            console_error("error reading\n");
            return 1;
        }
        const uint32_t chunk_size = static_cast<uint32_t>(read_be32_at(chunk_offset + kChunkSizeWord, reader));
        const uint32_t listed_size = static_cast<uint32_t>(read_be32_at(entry + kEntryListedSize, reader));
        std::printf("Chunk %d at %#x, called %s, size %#x ", j, chunk_offset, tag, chunk_size);
        if (chunk_size == listed_size) {
            std::printf("(chunklist agrees)\n");
        } else {
            std::printf("(chunklist says %#x)\n", listed_size);
        }
        if (reader_offset(chunk_offset) < header_size) {
            std::printf("\tWe really weren't expecting to see a chunk inside of the header,\n"
                        "something is probably broken.");
        }
        switch (read_be32_at(chunk_offset, reader)) {
        case kTagSymb:
            // A chunk at 0x40 gets the base 0x48. A later chunk with the same tag replaces the
            // earlier base.
            bases->symb_base = chunk_offset + kChunkBody;
            break;
        case kTagInfo:
            bases->info_base = chunk_offset + kChunkBody;
            break;
        case kTagFile:
            bases->file_base = chunk_offset + kChunkBody;
            break;
        default:
            std::printf("\tdon't know what to do with this chunk, skipping\n");
            break;
        }
    }
    return 0;
}
