/*
 * Turns the six references at the start of the INFO body into absolute positions, reads an entry
 * count at the first five, and prints them all. Offsets stored in the body count from its start,
 * so info_base is added to each before use. The sound walk later passes the returned positions to
 * info_table_entry to reach single entries.
 */
#include "app/info.h"

#include <cstdio>

#include "io/field_readers.h"

namespace {

// The INFO body starts with six 8-byte references; the second word of each is an offset.
constexpr uint32_t kInfoRefSoundTable = 4;
// Reference r has its offset word at 8r + 4, so the file table, r = 3, is found through 28.
constexpr uint32_t kInfoRefBankTable = 12;
constexpr uint32_t kInfoRefPlayerTable = 20;
constexpr uint32_t kInfoRefFileTable = 28;
constexpr uint32_t kInfoRefGroupTable = 36;
constexpr uint32_t kInfoRefUnknown = 44;
constexpr uint32_t kChunkSizeBeforeBody = 4;

InfoTable read_table(WindowedReader* reader, uint32_t info_base, uint32_t reference)
{
    InfoTable table;
    // With info_base 0x100 and an offset word of 0x30, the table and its count are at 0x130.
    table.position = info_base + static_cast<uint32_t>(read_be32_at(info_base + reference, reader));
    table.count = static_cast<uint32_t>(read_be32_at(table.position, reader));
    return table;
}

void print_table(const char* kind, const InfoTable& table)
{
    // Printed as signed: a count of 0xFFFFFFFF shows as -1.
    std::printf("%d %s entries (starting at %#x)\n", static_cast<int32_t>(table.count), kind, table.position);
}

}  // namespace

InfoTables report_info(WindowedReader* reader, uint32_t info_base)
{
    InfoTables info;
    info.info_base = info_base;
    info.info_size = static_cast<uint32_t>(read_be32_at(info_base - kChunkSizeBeforeBody, reader));
    std::printf("Info:\n");
    info.sounds = read_table(reader, info_base, kInfoRefSoundTable);
    info.banks = read_table(reader, info_base, kInfoRefBankTable);
    info.players = read_table(reader, info_base, kInfoRefPlayerTable);
    info.files = read_table(reader, info_base, kInfoRefFileTable);
    info.groups = read_table(reader, info_base, kInfoRefGroupTable);
    info.unknown_position = info_base + static_cast<uint32_t>(read_be32_at(info_base + kInfoRefUnknown, reader));
    print_table("sound", info.sounds);
    print_table("bank", info.banks);
    print_table("player", info.players);
    print_table("file", info.files);
    print_table("group", info.groups);
    std::printf("something unknown starting at %#x\n", info.unknown_position);
    return info;
}

uint32_t info_table_entry(WindowedReader* reader, uint32_t table_position, uint32_t k, uint32_t info_base)
{
    // Entry 3 of a table at 0x200 has its offset word at 0x200 + 8 + 24 = 0x220.
    return info_base + static_cast<uint32_t>(read_be32_at(
                           table_position + kInfoTableFirstOffset + kInfoTableReferenceSize * k, reader));
}
