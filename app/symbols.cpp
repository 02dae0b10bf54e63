#include "app/symbols.h"

#include <cstdio>

#include "io/field_readers.h"

namespace {

// SYMB body: string table offset, then the offsets of the four name trees.
constexpr uint32_t kSymbStringTable = 0;
constexpr uint32_t kSymbFirstTree = 4;
constexpr uint32_t kTreeCount = 4;
// The chunk's own size word stands just before the body.
constexpr uint32_t kChunkSizeBeforeBody = 4;
// Within a tree, the node count; within the string table, the first entry.
constexpr uint32_t kTreeNodeCount = 4;
constexpr uint32_t kStringTableEntries = 4;
constexpr uint32_t kWordSize = 4;

const char* const kTreeLabels[kTreeCount] = {"sounds", "players", "groups", "banks"};

// A name tree of n nodes holds n / 2 + 1 names (its leaves); 0 and 1 stand for themselves.
int32_t names_in_tree(int32_t nodes)
{
    return nodes <= 1 ? nodes : nodes / 2 + 1;
}

}  // namespace

void report_symbols(WindowedReader* reader, uint32_t symb_base)
{
    std::printf("Symbols:\n");
    for (uint32_t t = 0; t < kTreeCount; ++t) {
        const uint32_t tree = symb_base + static_cast<uint32_t>(read_be32_at(symb_base + kSymbFirstTree + kWordSize * t, reader));
        const int32_t nodes = read_be32_at(tree + kTreeNodeCount, reader);
        std::printf("%d %s\n", names_in_tree(nodes), kTreeLabels[t]);
    }
}

SymbolTable load_symbol_table(WindowedReader* reader, uint32_t symb_base)
{
    SymbolTable table;
    table.reader = reader;
    table.symb_base = symb_base;
    table.string_offsets =
        symb_base + static_cast<uint32_t>(read_be32_at(symb_base + kSymbStringTable, reader)) + kStringTableEntries;
    table.name_limit = static_cast<uint32_t>(read_be32_at(symb_base - kChunkSizeBeforeBody, reader));
    return table;
}

char* symbol_name(const SymbolTable* table, uint32_t index)
{
    const uint32_t entry = table->string_offsets + kWordSize * index;
    const uint32_t offset = static_cast<uint32_t>(read_be32_at(entry, table->reader));
    return read_string(table->symb_base + offset, table->name_limit, table->reader);
}
