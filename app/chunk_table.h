// The archive's chunk table: one report line per chunk, and the bodies of SYMB, INFO and FILE.
#pragma once

#include <cstdint>

#include "io/windowed_reader.h"

// Absolute offsets of the three chunk bodies; 0 while no such chunk was seen.
struct ChunkBases {
    uint32_t symb_base;
    uint32_t info_base;
    uint32_t file_base;
};

// Lists chunk_count chunks and finds the bases; 1 after "error reading" when a tag cannot be read.
int scan_chunk_table(WindowedReader* reader, int32_t header_size, int32_t chunk_count, ChunkBases* bases);
