// The symbol block: the "Symbols:" counts from the four name trees, and names looked up by index
// as the sound lines show them. Every run's whole stdout, stderr and status are compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/archive_builder.h"
#include "testkit/byte_image.h"
#include "tests/support/expected_output.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

// A chunk's body follows its tag and size word.
constexpr uint32_t kChunkHeader = 8;
// SYMB body: the string table's offset word comes first; the table's entries follow its count.
constexpr uint32_t kSymbStringTable = 0;
constexpr uint32_t kStringTableEntries = 4;
constexpr uint32_t kWordSize = 4;
// The tree offset words, in report order.
enum Tree { kSoundTree, kPlayerTree, kGroupTree, kBankTree };

const char* const kArchiveName = "names.brsar";

// Absolute position of a tree of the built archive.
uint32_t tree_position(const ByteImage& image, const ArchiveLayout& layout, Tree tree)
{
    return layout.symb_base + get_be32(image, layout.symb_base + kSymbTreeOffsets + kWordSize * tree);
}

// Absolute position of string i's offset word.
uint32_t string_entry(const ByteImage& image, const ArchiveLayout& layout, uint32_t i)
{
    return layout.symb_base + get_be32(image, layout.symb_base + kSymbStringTable) + kStringTableEntries +
           kWordSize * i;
}

// Points a tree's offset word at an absolute position, wrapping around as the tool adds.
void aim_tree(ByteImage* image, const ArchiveLayout& layout, Tree tree, uint32_t position)
{
    put_be32(image, layout.symb_base + kSymbTreeOffsets + kWordSize * tree, position - layout.symb_base);
}

// What the tool prints for the archive as built, with the SYMB size part of chunk 0's line,
// the symbol block and the sound lines given.
std::string expected_report(const std::string& archive, const ByteImage& image, const ArchiveLayout& layout,
                            const std::string& symb_size, const std::string& symbols, const std::string& sounds)
{
    const uint32_t info_size = layout.file_chunk - layout.info_chunk;
    const uint32_t file_size = layout.size - layout.file_chunk;
    const uint32_t unknown = layout.info_base + get_be32(image, layout.info_base + kInfoUnknownOffset);
    const auto table = [](size_t count, const char* kind, uint32_t at) {
        return std::to_string(count) + " " + kind + " entries (starting at " + hex(at) + ")\n";
    };
    return "wavsift 0.0\n"
           "Ok, so I'm reading " + archive + ".\n"
           "Filesize: " + hex(layout.size) + " (header agrees)\n"
           "Version: 1.4\n"
           "Header size: 0x40\n"
           "Chunk count: 3\n"
           "Chunk 0 at " + hex(layout.symb_chunk) + ", called SYMB, size " + symb_size + "\n"
           "Chunk 1 at " + hex(layout.info_chunk) + ", called INFO, size " + hex(info_size) + " (chunklist agrees)\n"
           "Chunk 2 at " + hex(layout.file_chunk) + ", called FILE, size " + hex(file_size) + " (chunklist agrees)\n" +
           symbols + "Info:\n" + table(layout.sound_entries.size(), "sound", layout.sound_table) +
           table(0, "bank", layout.bank_table) + table(layout.player_entries.size(), "player", layout.player_table) +
           table(layout.file_entries.size(), "file", layout.file_table) +
           table(layout.group_entries.size(), "group", layout.group_table) +
           "something unknown starting at " + hex(unknown) + "\n"
           "sounds:\n" + sounds;
}

// The SYMB chunk's size as the builder lists it, agreeing with the table.
std::string symb_size_agrees(const ArchiveLayout& layout)
{
    return hex(layout.info_chunk - layout.symb_chunk) + " (chunklist agrees)";
}

// Runs the tool on image from an empty work directory; checks the whole stdout, an empty
// stderr, status 0 and that nothing was written.
void expect_run(const ByteImage& image, const std::string& out_with_placeholder)
{
    const std::string input = make_temp_dir("symbols-in");
    const std::string work = make_temp_dir("symbols-out");
    const std::string archive = join_path(input, kArchiveName);
    ASSERT_TRUE(save_image(image, archive));

    const ToolRun run = run_wavsift({archive}, work);

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    std::string expected = out_with_placeholder;
    const std::string placeholder = "Ok, so I'm reading " + std::string(kArchiveName) + ".\n";
    expected.replace(expected.find(placeholder), placeholder.size(), "Ok, so I'm reading " + archive + ".\n");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(list_tree(work).empty());
    remove_tree(input);
    remove_tree(work);
}

TEST(SymbolBlock, NodeCountsGiveNameCounts)
{
    struct CountCase {
        const char* name;
        int64_t nodes[4];
        const char* symbols;
    };
    // A tree of n nodes holds n / 2 + 1 names; counts of 1 and below, negative ones included, print as they are.
    const CountCase cases[] = {
        {"0, 1, 3, 5 nodes", {0, 1, 3, 5}, "Symbols:\n0 sounds\n1 players\n2 groups\n3 banks\n"},
        {"even counts", {2, 4, 6, 100}, "Symbols:\n2 sounds\n3 players\n4 groups\n51 banks\n"},
        {"all bits set and top bit set",
         {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFE},
         "Symbols:\n-1 sounds\n-2147483648 players\n1073741824 groups\n-2 banks\n"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveSpec plan;
        for (int t = 0; t < 4; ++t) {
            plan.tree_nodes[t] = c.nodes[t];
        }
        ArchiveLayout layout;
        const ByteImage image = build_archive(plan, &layout);
        expect_run(image, expected_report(kArchiveName, image, layout, symb_size_agrees(layout), c.symbols, ""));
    }
}

TEST(SymbolBlock, NodeCountIsReadWhereTheTreeOffsetPoints)
{
    ArchiveSpec plan;
    const uint32_t nodes[4] = {3, 5, 7, 9};
    for (int t = 0; t < 4; ++t) {
        plan.tree_nodes[t] = nodes[t];
    }
    ArchiveLayout layout;
    const ByteImage built = build_archive(plan, &layout);
    ByteImage image = built;
    // Count word just past the end, half past the end, beyond the readable offsets, and (wrapping
    // around) at header offset 12: header size 0x0040 and chunk count 3 make 0x00400003 nodes.
    aim_tree(&image, layout, kSoundTree, layout.size - kTreeNodeCount);
    aim_tree(&image, layout, kPlayerTree, layout.size - kTreeNodeCount - 2);
    aim_tree(&image, layout, kGroupTree, 0x80000000u);
    aim_tree(&image, layout, kBankTree, kRsarHeaderSize - kTreeNodeCount);
    expect_run(image, expected_report(kArchiveName, built, layout, symb_size_agrees(layout),
                                      "Symbols:\n-1 sounds\n-1 players\n-1 groups\n2097154 banks\n", ""));

    // Pointing two trees at one another's count shows that each tree is read through its own word.
    image = built;
    aim_tree(&image, layout, kSoundTree, tree_position(built, layout, kBankTree));
    aim_tree(&image, layout, kBankTree, tree_position(built, layout, kSoundTree));
    expect_run(image, expected_report(kArchiveName, built, layout, symb_size_agrees(layout),
                                      "Symbols:\n5 sounds\n3 players\n4 groups\n2 banks\n", ""));
}

TEST(SymbolBlock, BodyPastTheEndOfTheFileCountsMinusOne)
{
    // A later SYMB chunk whose header is the file's last 8 bytes: every word of its body reads as -1.
    ArchiveSpec plan;
    ArchiveLayout layout;
    ByteImage image = build_archive(plan, &layout);
    const uint32_t chunk = layout.size;
    put_chunk_header(&image, chunk, "SYMB", kChunkHeader);
    put_chunk_entry(&image, 3, chunk, kChunkHeader);
    put_be16(&image, kRsarChunkCount, 4);
    put_be32(&image, kRsarFileSize, image_size(image));

    std::string expected = expected_report(kArchiveName, image, layout, symb_size_agrees(layout),
                                           "Symbols:\n-1 sounds\n-1 players\n-1 groups\n-1 banks\n", "");
    const std::string old_size = "Filesize: " + hex(layout.size) + " (header agrees)\n";
    expected.replace(expected.find(old_size), old_size.size(),
                     "Filesize: " + hex(image_size(image)) + " (header agrees)\n");
    const std::string old_count = "Chunk count: 3\n";
    expected.replace(expected.find(old_count), old_count.size(), "Chunk count: 4\n");
    expected.replace(expected.find("Symbols:\n"), 0,
                     "Chunk 3 at " + hex(chunk) + ", called SYMB, size 0x8 (chunklist agrees)\n");
    expect_run(image, expected);
}

// An archive with two unplaced sounds of one player, so that every name shows in a line and
// nothing is extracted.
struct NamedArchive {
    ArchiveSpec plan;
    ArchiveLayout layout;
    ByteImage image;
    uint32_t player_name;
    uint32_t first_name;
};

NamedArchive named_archive()
{
    NamedArchive archive;
    const uint32_t player = add_player(&archive.plan, "PLAYER_ONE");
    archive.player_name = archive.plan.player_names[player];
    add_unplaced_sound(&archive.plan, player, "first_sound", 7);
    add_unplaced_sound(&archive.plan, player, "second_sound", -3);
    archive.first_name = archive.plan.sounds[0].name;
    archive.image = build_archive(archive.plan, &archive.layout);
    return archive;
}

const std::string kNamesSymbols = "Symbols:\n2 sounds\n1 players\n0 groups\n0 banks\n";

TEST(SymbolNames, NamesAreLookedUpByIndex)
{
    const NamedArchive archive = named_archive();
    expect_run(archive.image, expected_report(kArchiveName, archive.image, archive.layout,
                                              symb_size_agrees(archive.layout), kNamesSymbols,
                                              "PLAYER_ONE/first_sound where?[7]\n"
                                              "PLAYER_ONE/second_sound where?[-3]\n"));
}

TEST(SymbolNames, SymbSizeWordLimitsEveryName)
{
    struct LimitCase {
        uint32_t size_word;
        const char* size_part;
        const char* sounds;
    };
    const LimitCase cases[] = {
        {3, "0x3", "PLA/fir where?[7]\nPLA/sec where?[-3]\n"},
        {0, "0", "/ where?[7]\n/ where?[-3]\n"},
        {11, "0xb", "PLAYER_ONE/first_sound where?[7]\nPLAYER_ONE/second_soun where?[-3]\n"},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.size_word);
        NamedArchive archive = named_archive();
        const uint32_t listed = archive.layout.info_chunk - archive.layout.symb_chunk;
        put_be32(&archive.image, archive.layout.symb_chunk + kChunkSizeWord, c.size_word);
        expect_run(archive.image,
                   expected_report(kArchiveName, archive.image, archive.layout,
                                   std::string(c.size_part) + " (chunklist says " + hex(listed) + ")", kNamesSymbols,
                                   c.sounds));
    }
}

TEST(SymbolNames, IndexesAndOffsetsAreNotChecked)
{
    struct LookupCase {
        const char* name;
        void (*mutate)(NamedArchive* archive);
        const char* sounds;
    };
    const LookupCase cases[] = {
        // Two lookups of one index give the name twice.
        {"two sounds share a name index",
         [](NamedArchive* a) {
             put_be32(&a->image, a->layout.sound_entries[1] + kSoundEntryName, a->first_name);
         },
         "PLAYER_ONE/first_sound where?[7]\nPLAYER_ONE/first_sound where?[-3]\n"},
        // The entry behind the table is the first name's text, "PLAY": an offset far past the end.
        {"index one past the string table",
         [](NamedArchive* a) {
             put_be32(&a->image, a->layout.sound_entries[0] + kSoundEntryName,
                      static_cast<uint32_t>(a->plan.names.size()));
         },
         "PLAYER_ONE/ where?[7]\nPLAYER_ONE/second_sound where?[-3]\n"},
        // The offset wraps around to the archive's start: the name is the header up to its first zero.
        {"offset wrapping to the header",
         [](NamedArchive* a) {
             put_be32(&a->image, string_entry(a->image, a->layout, a->player_name), 0u - a->layout.symb_base);
         },
         "RSAR\xFE\xFF\x01\x04/first_sound where?[7]\nRSAR\xFE\xFF\x01\x04/second_sound where?[-3]\n"},
        // One offset pointing into the middle of another name.
        {"offset into another name",
         [](NamedArchive* a) {
             const uint32_t first = get_be32(a->image, string_entry(a->image, a->layout, a->first_name));
             put_be32(&a->image, string_entry(a->image, a->layout, a->player_name),
                      first + static_cast<uint32_t>(std::string("first_").size()));
         },
         "sound/first_sound where?[7]\nsound/second_sound where?[-3]\n"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        NamedArchive archive = named_archive();
        c.mutate(&archive);
        expect_run(archive.image, expected_report(kArchiveName, archive.image, archive.layout,
                                                  symb_size_agrees(archive.layout), kNamesSymbols, c.sounds));
    }
}

TEST(SymbolNames, UnreadableOffsetWordWrapsToTheByteBeforeTheBody)
{
    // The entry lies past the end of the file, so its offset is 0xFFFFFFFF and the name starts at
    // the SYMB size word's last byte; the string table's offset word behind it begins with a zero.
    NamedArchive archive = named_archive();
    const uint32_t size_word = archive.layout.info_chunk - archive.layout.symb_chunk;
    ASSERT_LT(get_be32(archive.image, archive.layout.symb_base + kSymbStringTable), 0x01000000u);
    ASSERT_NE(size_word & 0xFF, 0u);
    put_be32(&archive.image, archive.layout.sound_entries[1] + kSoundEntryName, 0x10000000);
    expect_run(archive.image,
               expected_report(kArchiveName, archive.image, archive.layout, symb_size_agrees(archive.layout),
                               kNamesSymbols,
                               "PLAYER_ONE/first_sound where?[7]\nPLAYER_ONE/" +
                                   std::string(1, static_cast<char>(size_word & 0xFF)) + " where?[-3]\n"));
}

}  // namespace
