// The INFO chunk: the "Info:" block of the report and the positions of its tables.
#pragma once

#include <cstdint>

#include "io/windowed_reader.h"

// Each INFO table is a count followed by 8-byte references to its entries; the second word of
// entry k's reference, at 8 + 8k, is the entry's offset from the INFO body.
constexpr uint32_t kInfoTableFirstOffset = 8;
constexpr uint32_t kInfoTableReferenceSize = 8;

// One table of the INFO body: its absolute position and its entry count.
struct InfoTable {
    uint32_t position;
    uint32_t count;
};

// Positions and counts of the INFO tables; read-only once reported.
struct InfoTables {
    uint32_t info_base;         // absolute offset of the INFO body
    uint32_t info_size;         // the INFO chunk's size word: the longest external name read
    InfoTable sounds;
    InfoTable banks;
    InfoTable players;
    InfoTable files;
    InfoTable groups;
    uint32_t unknown_position;  // the sixth reference, only reported
};

// Prints "Info:" with every table's count and position, and returns them.
InfoTables report_info(WindowedReader* reader, uint32_t info_base);

// Absolute offset of entry k of the table at table_position.
uint32_t info_table_entry(WindowedReader* reader, uint32_t table_position, uint32_t k, uint32_t info_base);
