// The SYMB chunk: the "Symbols:" block of the report and name lookup by index.
#pragma once

#include <cstdint>

#include "io/windowed_reader.h"

// What name lookups need; built once, read-only afterwards.
struct SymbolTable {
    WindowedReader* reader;   // borrowed from the driver
    uint32_t symb_base;       // absolute offset of the SYMB body
    uint32_t string_offsets;  // absolute offset of the string table's entry for string 0
    uint32_t name_limit;      // longest name read: the SYMB chunk's size word
};

// Prints "Symbols:" and the number of sound, player, group and bank names.
void report_symbols(WindowedReader* reader, uint32_t symb_base);

// Reads the string table's position and the name limit.
SymbolTable load_symbol_table(WindowedReader* reader, uint32_t symb_base);

// A new string holding name number index; the caller frees it. Null when out of memory.
char* symbol_name(const SymbolTable* table, uint32_t index);
