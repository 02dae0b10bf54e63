// The archive header and the chunk table: a small hand-laid archive, then one damage at a time,
// each run's stdout, stderr and status compared whole, and nothing written in the work directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/archive_builder.h"
#include "testkit/byte_image.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

// Archive header fields; the first 8 bytes are checked before anything is reported.
constexpr uint32_t kByteOrderMarkAt = 4;
constexpr uint32_t kVersionMajorAt = 6;
constexpr uint32_t kVersionMinorAt = 7;
constexpr uint32_t kFileSizeAt = 8;
// The tool needs this many bytes before it goes on: seven end in a read error, eight get as far as
// the report.
constexpr uint32_t kHeaderProbe = 8;
constexpr uint32_t kHeaderSizeAt = 12;
constexpr uint32_t kChunkCountAt = 14;
// Chunk table: 8-byte entries from 16 on, the listed size in the second word.
constexpr uint32_t kChunkTableAt = 16;
constexpr uint32_t kChunkEntrySize = 8;
// A chunk: tag, size word, body.
constexpr uint32_t kChunkSizeWord = 4;
constexpr uint32_t kChunkBody = 8;
// INFO body: six references (mark, offset), then here one count word per table.
constexpr uint32_t kInfoReferenceCount = 6;
constexpr uint32_t kInfoReferenceSize = 8;
constexpr uint32_t kInfoReferenceMark = 0x01000000;
// 6 references of 8 bytes put the first count word 0x30 into the body. For the INFO chunk at 0x80
// the body starts at 0x88, so the tables start at 0xB8, the first address in the report.
constexpr uint32_t kInfoTables = kInfoReferenceCount * kInfoReferenceSize;
// The sixth table is not counted in the report.
constexpr uint32_t kCountedTables = 5;
constexpr uint32_t kWordSize = 4;

// The hand-laid archive: header and table up to 0x40, then SYMB, INFO and FILE back to back.
constexpr uint16_t kHeaderSize = 0x40;
constexpr uint16_t kChunkCount = 3;
constexpr uint32_t kSymbChunk = 0x40;
constexpr uint32_t kSymbSize = 0x40;
constexpr uint32_t kInfoChunk = 0x80;
// 8 bytes of tag and size, 0x30 of references and six count words of 4 bytes make 0x50. A change
// to the table constants above must be carried over to this size and to the offsets below it.
constexpr uint32_t kInfoSize = 0x50;
constexpr uint32_t kFileChunk = 0xD0;
constexpr uint32_t kFileSize = 0x08;
constexpr uint32_t kArchiveEnd = 0xD8;
// Node counts, not name counts: the report halves them, rounding up, since a binary tree with n
// leaves has 2n - 1 nodes. 0, 1, 3 and 5 nodes give 0 sounds, 1 player, 2 groups and 3 banks, four
// different numbers, so that a mix-up of the trees would show.
const uint32_t kTreeNodes[4] = {0, 1, 3, 5};
const uint32_t kNoTableCounts[kCountedTables] = {0, 0, 0, 0, 0};

const char* const kArchiveName = "game.brsar";

// Writes an INFO chunk at chunk: references to six tables that are a count word each.
void put_info_chunk(ByteImage* image, uint32_t chunk, const uint32_t counts[kCountedTables])
{
    // Reference offsets count from the body, not from the chunk or the file, so the same words
    // serve a chunk placed anywhere. That is what lets add_second_info reuse this function at the
    // end of the archive.
    const uint32_t body = chunk + kChunkBody;
    put_chunk_header(image, chunk, "INFO", kInfoSize);
    for (uint32_t r = 0; r < kInfoReferenceCount; ++r) {
        const uint32_t table = kInfoTables + kWordSize * r;
        put_be32(image, body + kInfoReferenceSize * r, kInfoReferenceMark);
        put_be32(image, body + kInfoReferenceSize * r + kWordSize, table);
        // counts holds five values only; the sixth table gets a fixed 0 instead of a read past the
        // array.
        put_be32(image, body + table, r < kCountedTables ? counts[r] : 0);
    }
}

// Writes a SYMB chunk at chunk with no names and four trees of the given node counts.
void put_symb_chunk(ByteImage* image, uint32_t chunk, const uint32_t trees[4])
{
    // The size written is the constant kSymbSize whatever the trees are, so the body must come to
    // 0x38 bytes. Both sets of node counts used here keep to that.
    put_chunk_header(image, chunk, "SYMB", kSymbSize);
    image_reserve(image, chunk + kChunkBody);
    put_symb_body(image, chunk + kChunkBody, std::vector<std::string>(), trees);
}

// The archive every case starts from.
ByteImage minimal_archive()
{
    ByteImage image;
    put_rsar_header(&image, kArchiveEnd, kHeaderSize, kChunkCount);
    put_chunk_entry(&image, 0, kSymbChunk, kSymbSize);
    put_chunk_entry(&image, 1, kInfoChunk, kInfoSize);
    put_chunk_entry(&image, 2, kFileChunk, kFileSize);
    // Fills the gap from the end of the table to 0x40 with zero bytes. add_chunk_entry writes into
    // this gap, and the case with a chunk count beyond the table reads its zeros as entries.
    image_reserve(&image, kSymbChunk);
    put_symb_chunk(&image, kSymbChunk, kTreeNodes);
    put_info_chunk(&image, kInfoChunk, kNoTableCounts);
    put_chunk_header(&image, kFileChunk, "FILE", kFileSize);
    return image;
}

// Records the image's real length as the header's file size.
void seal(ByteImage* image)
{
    // Call it after the last change that alters the image's length, or the report says that the
    // header differs. A later add_chunk_entry does no harm, since it writes inside the header and
    // leaves the length as it is.
    put_be32(image, kFileSizeAt, image_size(*image));
}

// Adds a chunk-table entry behind the last one and counts it.
void add_chunk_entry(ByteImage* image, uint32_t chunk_offset, uint32_t listed_size)
{
    // The big-endian count in the image is also the index of the first free slot: with 3 chunks
    // the new entry goes to 16 + 3 x 8 = 0x28. Slots 3 to 5 are free; a seventh entry would land
    // on the SYMB chunk at 0x40.
    const uint32_t count = (static_cast<uint32_t>(image->bytes[kChunkCountAt]) << 8) | image->bytes[kChunkCountAt + 1];
    put_chunk_entry(image, count, chunk_offset, listed_size);
    put_be16(image, kChunkCountAt, static_cast<uint16_t>(count + 1));
}

void set_chunk_offset(ByteImage* image, uint32_t j, uint32_t chunk_offset)
{
    // Only the first word of the entry changes; the listed size stays. Entry 1 has its offset at
    // 0x18.
    put_be32(image, kChunkTableAt + kChunkEntrySize * j, chunk_offset);
}

// The report lines of the unchanged archive, in pieces that the cases put together.
const std::string kBanner = "wavsift 0.0\n";
// Holds the bare file name, while the tool prints the path it was given. check_case looks for
// exactly this text and puts the real path in its place, so an expected report must contain it
// unaltered.
const std::string kReading = "Ok, so I'm reading " + std::string(kArchiveName) + ".\n";
// Fits only images that are still 0xD8 bytes long with an untouched size field; cases that append
// a chunk spell out their own line.
const std::string kSizeAgrees = "Filesize: 0xd8 (header agrees)\n";
const std::string kVersion = "Version: 1.4\n";
const std::string kHeaderSizeLine = "Header size: 0x40\n";
const std::string kCountLine = "Chunk count: 3\n";
const std::string kChunk0 = "Chunk 0 at 0x40, called SYMB, size 0x40 (chunklist agrees)\n";
const std::string kChunk1 = "Chunk 1 at 0x80, called INFO, size 0x50 (chunklist agrees)\n";
const std::string kChunk2 = "Chunk 2 at 0xd0, called FILE, size 0x8 (chunklist agrees)\n";
const std::string kSymbols = "Symbols:\n0 sounds\n1 players\n2 groups\n3 banks\n";
const std::string kInfo = "Info:\n"
                          "0 sound entries (starting at 0xb8)\n"
                          "0 bank entries (starting at 0xbc)\n"
                          "0 player entries (starting at 0xc0)\n"
                          "0 file entries (starting at 0xc4)\n"
                          "0 group entries (starting at 0xc8)\n"
                          "something unknown starting at 0xcc\n";
const std::string kWalk = "sounds:\n";
// Built while the program starts, from strings that must already exist. Objects of one source file
// are initialised in the order of their definitions, so this line has to stay below the three it
// joins.
const std::string kTail = kSymbols + kInfo + kWalk;

// The warning has no newline of its own: the next output runs on after it.
const std::string kInsideHeader =
    "\tWe really weren't expecting to see a chunk inside of the header,\nsomething is probably broken.";
const std::string kSkipping = "\tdon't know what to do with this chunk, skipping\n";
// This text and the two below go to stderr, and the cases pair them with status 1. The warnings
// above are part of stdout and do not change the status by themselves.
const std::string kErrorReading = "error reading\n";
const std::string kMissingChunk = "we expect at least a SYMB, INFO, and FILE chunk in a .brsar\n";
const std::string kNotBrsar = "not any .brsar I've ever seen\n";

// One damaged archive and what the tool must make of it.
struct ReportCase {
    const char* name;
    // A plain function pointer, so the lambdas in the case tables cannot capture anything; they
    // work from the image and the constants of this file.
    void (*mutate)(ByteImage* image);
    std::string out;
    std::string err;
    int status;
};

// Runs the tool on the case's archive, kept in a directory of its own, from an empty work directory.
void check_case(const ReportCase& c)
{
    // All cases of a table fail at the same lines below, so the trace is what tells which one it
    // was.
    SCOPED_TRACE(c.name);
    ByteImage image = minimal_archive();
    c.mutate(&image);
    // The archive lies outside the work directory, so that the directory can be expected to stay
    // empty, even after a run that succeeds.
    const std::string input = make_temp_dir("header-in");
    const std::string work = make_temp_dir("header-out");
    // A failed ASSERT returns from this function only; the caller's loop still goes on to its next
    // case.
    ASSERT_TRUE(save_image(image, join_path(input, kArchiveName)));

    const ToolRun run = run_wavsift({join_path(input, kArchiveName)}, work);

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    // The report names the archive as it was given.
    std::string expected_out = c.out;
    // Runs that are refused before the archive is announced have only the banner in their output,
    // so the text may be absent and nothing is replaced.
    const size_t reading = expected_out.find(kReading);
    if (reading != std::string::npos) {
        expected_out.replace(reading, kReading.size(),
                             "Ok, so I'm reading " + join_path(input, kArchiveName) + ".\n");
    }
    EXPECT_EQ(run.out, expected_out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(list_tree(work).empty());
    remove_tree(input);
    remove_tree(work);
}

// check_case calls mutate without testing it, so the undamaged case needs a function that does
// nothing.
void unchanged(ByteImage*) {}

TEST(ArchiveHeader, UndamagedArchiveGivesTheWholeReport)
{
    // Spelled out in full instead of being put together from the shared pieces, so that an error
    // in one of those pieces cannot pass here unnoticed.
    const ReportCase c = {"undamaged", unchanged,
                          "wavsift 0.0\n"
                          "Ok, so I'm reading game.brsar.\n"
                          "Filesize: 0xd8 (header agrees)\n"
                          "Version: 1.4\n"
                          "Header size: 0x40\n"
                          "Chunk count: 3\n"
                          "Chunk 0 at 0x40, called SYMB, size 0x40 (chunklist agrees)\n"
                          "Chunk 1 at 0x80, called INFO, size 0x50 (chunklist agrees)\n"
                          "Chunk 2 at 0xd0, called FILE, size 0x8 (chunklist agrees)\n"
                          "Symbols:\n"
                          "0 sounds\n"
                          "1 players\n"
                          "2 groups\n"
                          "3 banks\n"
                          "Info:\n"
                          "0 sound entries (starting at 0xb8)\n"
                          "0 bank entries (starting at 0xbc)\n"
                          "0 player entries (starting at 0xc0)\n"
                          "0 file entries (starting at 0xc4)\n"
                          "0 group entries (starting at 0xc8)\n"
                          "something unknown starting at 0xcc\n"
                          "sounds:\n",
                          "", 0};
    check_case(c);
}

TEST(ArchiveHeader, FilesThatAreNoArchiveAreRefused)
{
    // Eight bytes must be readable, but only the first six, the tag and the byte order mark,
    // decide whether the file is accepted: the version cases of the next test change bytes 6 and 7
    // and still get a full report. Too few bytes and wrong bytes give different messages.
    const ReportCase cases[] = {
        {"empty file", [](ByteImage* image) { image->bytes.clear(); }, kBanner, kErrorReading, 1},
        {"seven bytes", [](ByteImage* image) { image->bytes.resize(kHeaderProbe - 1); }, kBanner, kErrorReading, 1},
        {"byte order mark swapped",
         [](ByteImage* image) {
             // The archive has FE FF here; the little-endian order FF FE is refused, not read with
             // swapped fields.
             put_u8(image, kByteOrderMarkAt, 0xFF);
             put_u8(image, kByteOrderMarkAt + 1, 0xFE);
         },
         kBanner, kNotBrsar, 1},
        {"magic in lower case", [](ByteImage* image) { put_tag(image, 0, "rsar"); }, kBanner, kNotBrsar, 1},
        {"last magic byte wrong", [](ByteImage* image) { put_u8(image, kByteOrderMarkAt + 1, 0xFE); }, kBanner, kNotBrsar, 1},
        // Eight bytes pass the check; every field after them reads as -1.
        {"header of eight bytes only", [](ByteImage* image) { image->bytes.resize(kHeaderProbe); },
         kBanner + kReading + "Filesize: 0x8 (header says 0xffffffff)\n" + kVersion +
             "Header size: 0xffffffff\nChunk count: -1\n",
         kMissingChunk, 1},
    };
    for (const ReportCase& c : cases) {
        check_case(c);
    }
}

TEST(ArchiveHeader, HeaderFieldsAreReportedAsRead)
{
    // The chunk lines stay the same in all these cases: file size, version and header size are
    // reported, but the chunks are found through the table alone.
    const std::string chunks = kChunk0 + kChunk1 + kChunk2;
    const ReportCase cases[] = {
        {"file size differs", [](ByteImage* image) { put_be32(image, kFileSizeAt, 0x1234); },
         kBanner + kReading + "Filesize: 0xd8 (header says 0x1234)\n" + kVersion + kHeaderSizeLine + kCountLine +
             chunks + kTail,
         "", 0},
        {"file size of 0 prints as a bare 0", [](ByteImage* image) { put_be32(image, kFileSizeAt, 0); },
         kBanner + kReading + "Filesize: 0xd8 (header says 0)\n" + kVersion + kHeaderSizeLine + kCountLine + chunks +
             kTail,
         "", 0},
        {"version bytes FF FF are signed",
         [](ByteImage* image) {
             // The bytes are printed as signed 8-bit numbers, so 0xFF comes out as -1. The next
             // case takes the two ends of the range, 0x80 as -128 and 0x7F as 127.
             put_u8(image, kVersionMajorAt, 0xFF);
             put_u8(image, kVersionMinorAt, 0xFF);
         },
         kBanner + kReading + kSizeAgrees + "Version: -1.-1\n" + kHeaderSizeLine + kCountLine + chunks + kTail, "",
         0},
        {"version bytes 80 7F",
         [](ByteImage* image) {
             put_u8(image, kVersionMajorAt, 0x80);
             put_u8(image, kVersionMinorAt, 0x7F);
         },
         kBanner + kReading + kSizeAgrees + "Version: -128.127\n" + kHeaderSizeLine + kCountLine + chunks + kTail,
         "", 0},
        {"header size of 0 prints as a bare 0", [](ByteImage* image) { put_be16(image, kHeaderSizeAt, 0); },
         kBanner + kReading + kSizeAgrees + kVersion + "Header size: 0\n" + kCountLine + chunks + kTail, "", 0},
        // Negative once widened: not even a chunk at offset 0 lies inside it.
        {"header size 0x8000 is sign-extended",
         [](ByteImage* image) {
             // As a signed 16-bit number 0x8000 is -32768, which prints as 0xffff8000 at 32 bits.
             // The inside-header test compares offsets with that negative number, so offset 0
             // draws no warning here, though it does when the header size is 0x40.
             put_be16(image, kHeaderSizeAt, 0x8000);
             // Offset 0 makes the tool read the archive header as a chunk: its tag is RSAR, and
             // its size word is the byte order mark FEFF followed by version bytes 01 04, hence
             // 0xfeff0104.
             add_chunk_entry(image, 0, 0);
         },
         kBanner + kReading + kSizeAgrees + kVersion + "Header size: 0xffff8000\nChunk count: 4\n" + chunks +
             "Chunk 3 at 0, called RSAR, size 0xfeff0104 (chunklist says 0)\n" + kSkipping + kTail,
         "", 0},
        {"header size 0xFFFF is -1", [](ByteImage* image) { put_be16(image, kHeaderSizeAt, 0xFFFF); },
         kBanner + kReading + kSizeAgrees + kVersion + "Header size: 0xffffffff\n" + kCountLine + chunks + kTail, "",
         0},
    };
    for (const ReportCase& c : cases) {
        check_case(c);
    }
}

TEST(ChunkTable, ChunksInsideTheHeaderAreWarnedAbout)
{
    const std::string opening = kBanner + kReading + kSizeAgrees + kVersion;
    // The test is strict: SYMB at 0x40 is fine with a header size of 0x40 and inside with 0x41.
    // 0x7FFF is the largest size that still counts as positive, so it covers all three chunks. A
    // warned-about chunk is used all the same, which is why the symbols and info still follow.
    const ReportCase cases[] = {
        // The warning runs on into the next chunk's line.
        {"first chunk one byte inside", [](ByteImage* image) { put_be16(image, kHeaderSizeAt, 0x41); },
         opening + "Header size: 0x41\n" + kCountLine + "Chunk 0 at 0x40, called SYMB, size 0x40 (chunklist agrees)\n" +
             kInsideHeader + kChunk1 + kChunk2 + kTail,
         "", 0},
        // The last warning runs on into the symbol block.
        {"every chunk inside", [](ByteImage* image) { put_be16(image, kHeaderSizeAt, 0x7FFF); },
         opening + "Header size: 0x7fff\n" + kCountLine + kChunk0 + kInsideHeader + kChunk1 + kInsideHeader +
             kChunk2 + kInsideHeader + kTail,
         "", 0},
        // Offset 0 is the archive header itself: warned about, then skipped on the same line.
        {"chunk at offset 0", [](ByteImage* image) { add_chunk_entry(image, 0, kArchiveEnd); },
         opening + kHeaderSizeLine + "Chunk count: 4\n" + kChunk0 + kChunk1 + kChunk2 +
             "Chunk 3 at 0, called RSAR, size 0xfeff0104 (chunklist says 0xd8)\n" + kInsideHeader + kSkipping + kTail,
         "", 0},
    };
    for (const ReportCase& c : cases) {
        check_case(c);
    }
}

TEST(ChunkTable, ChunkLinesShowTagAndBothSizes)
{
    // Stops before the chunk count, because some cases below add an entry. Those that also
    // lengthen the file cannot use it at all, since their file size line differs.
    const std::string opening = kBanner + kReading + kSizeAgrees + kVersion + kHeaderSizeLine;
    // The size in a chunk line is the chunk's own word; the table's value is only compared with
    // it. Neither a mismatch nor an unknown tag ends the run.
    const ReportCase cases[] = {
        {"table lists another size for SYMB", [](ByteImage* image) { put_chunk_entry(image, 0, kSymbChunk, 0x44); },
         opening + kCountLine + "Chunk 0 at 0x40, called SYMB, size 0x40 (chunklist says 0x44)\n" + kChunk1 +
             kChunk2 + kTail,
         "", 0},
        {"table lists 0 for FILE", [](ByteImage* image) { put_chunk_entry(image, 2, kFileChunk, 0); },
         opening + kCountLine + kChunk0 + kChunk1 + "Chunk 2 at 0xd0, called FILE, size 0x8 (chunklist says 0)\n" +
             kTail,
         "", 0},
        {"chunk of another tag",
         [](ByteImage* image) {
             // A chunk of 8 bytes is tag and size word with no body, so the file grows from 0xD8
             // to 0xE0.
             put_chunk_header(image, kArchiveEnd, "ABCD", kChunkBody);
             add_chunk_entry(image, kArchiveEnd, kChunkBody);
             seal(image);
         },
         kBanner + kReading + "Filesize: 0xe0 (header agrees)\n" + kVersion + kHeaderSizeLine + "Chunk count: 4\n" +
             kChunk0 + kChunk1 + kChunk2 + "Chunk 3 at 0xd8, called ABCD, size 0x8 (chunklist agrees)\n" + kSkipping +
             kTail,
         "", 0},
        {"tag holding a zero byte prints up to it",
         [](ByteImage* image) {
             // Given as bytes, because the zero in third place would end a C string. The file
             // holds the D as well, but the printed tag stops at AB.
             const uint8_t tag[4] = {'A', 'B', 0, 'D'};
             put_bytes(image, kArchiveEnd, tag, sizeof tag);
             put_be32(image, kArchiveEnd + kChunkSizeWord, kChunkBody);
             add_chunk_entry(image, kArchiveEnd, kChunkBody);
             seal(image);
         },
         kBanner + kReading + "Filesize: 0xe0 (header agrees)\n" + kVersion + kHeaderSizeLine + "Chunk count: 4\n" +
             kChunk0 + kChunk1 + kChunk2 + "Chunk 3 at 0xd8, called AB, size 0x8 (chunklist agrees)\n" + kSkipping +
             kTail,
         "", 0},
        // The tag is the file's last four bytes: its size word cannot be read and is -1.
        {"size word past the end",
         [](ByteImage* image) {
             // Four bytes bring the file to 0xDC. Unlike a tag that cannot be read, a missing size
             // word does not stop the run: it shows as 0xffffffff beside the listed 8.
             put_tag(image, kArchiveEnd, "ABCD");
             add_chunk_entry(image, kArchiveEnd, kChunkBody);
             seal(image);
         },
         kBanner + kReading + "Filesize: 0xdc (header agrees)\n" + kVersion + kHeaderSizeLine + "Chunk count: 4\n" +
             kChunk0 + kChunk1 + kChunk2 + "Chunk 3 at 0xd8, called ABCD, size 0xffffffff (chunklist says 0x8)\n" +
             kSkipping + kTail,
         "", 0},
    };
    for (const ReportCase& c : cases) {
        check_case(c);
    }
}

TEST(ChunkTable, UnreadableTagEndsTheRunWithoutALine)
{
    // Damage to entry 1 shows only after chunk 0 has been reported. The run then ends at once, so
    // neither a line for chunk 1 nor the message about missing chunks appears.
    const std::string before = kBanner + kReading + kSizeAgrees + kVersion + kHeaderSizeLine + kCountLine + kChunk0;
    // The offsets cover both sides of the file: -1 and 0x80000000 are negative as signed 32-bit
    // numbers, 0xD8 has no byte behind it, and 0xD5 has three of the four that a tag needs. In the
    // last case entry 6 starts at 16 + 6 x 8 = 0x40, so the letters SYMB are taken as the offset
    // 0x53594d42, far past the end.
    const ReportCase cases[] = {
        {"offset -1", [](ByteImage* image) { set_chunk_offset(image, 1, 0xFFFFFFFF); }, before, kErrorReading, 1},
        {"offset 0x80000000", [](ByteImage* image) { set_chunk_offset(image, 1, 0x80000000); }, before,
         kErrorReading, 1},
        {"offset at the end of the file", [](ByteImage* image) { set_chunk_offset(image, 1, kArchiveEnd); }, before,
         kErrorReading, 1},
        {"three tag bytes before the end", [](ByteImage* image) { set_chunk_offset(image, 1, kArchiveEnd - 3); },
         before, kErrorReading, 1},
        // Entries 3 to 5 are the zero bytes behind the table (offset 0); entry 6 is the SYMB tag.
        {"count beyond the table", [](ByteImage* image) { put_be16(image, kChunkCountAt, 0x7FFF); },
         kBanner + kReading + kSizeAgrees + kVersion + kHeaderSizeLine + "Chunk count: 32767\n" + kChunk0 + kChunk1 +
             kChunk2 + "Chunk 3 at 0, called RSAR, size 0xfeff0104 (chunklist says 0)\n" + kInsideHeader + kSkipping +
             "Chunk 4 at 0, called RSAR, size 0xfeff0104 (chunklist says 0)\n" + kInsideHeader + kSkipping +
             "Chunk 5 at 0, called RSAR, size 0xfeff0104 (chunklist says 0)\n" + kInsideHeader + kSkipping,
         kErrorReading, 1},
    };
    for (const ReportCase& c : cases) {
        check_case(c);
    }
}

TEST(ChunkTable, ArchiveWithoutAllThreeChunksIsRefused)
{
    const std::string opening = kBanner + kReading + kSizeAgrees + kVersion + kHeaderSizeLine;
    // The check for the three chunks comes after the whole table has been walked, so the lines of
    // the chunks that were found are still printed, but no symbols or info. A count of 0 or below
    // walks nothing. Tags must match in case as well, and a FILE chunk that lies in the file but
    // is not counted in the table does not exist for the tool.
    const ReportCase cases[] = {
        {"chunk count 0", [](ByteImage* image) { put_be16(image, kChunkCountAt, 0); },
         opening + "Chunk count: 0\n", kMissingChunk, 1},
        {"chunk count 0x8000 is negative", [](ByteImage* image) { put_be16(image, kChunkCountAt, 0x8000); },
         opening + "Chunk count: -32768\n", kMissingChunk, 1},
        {"chunk count 0xFFFF is -1", [](ByteImage* image) { put_be16(image, kChunkCountAt, 0xFFFF); },
         opening + "Chunk count: -1\n", kMissingChunk, 1},
        {"no SYMB", [](ByteImage* image) { put_tag(image, kSymbChunk, "SYMC"); },
         opening + kCountLine + "Chunk 0 at 0x40, called SYMC, size 0x40 (chunklist agrees)\n" + kSkipping + kChunk1 +
             kChunk2,
         kMissingChunk, 1},
        {"no INFO", [](ByteImage* image) { put_tag(image, kInfoChunk, "info"); },
         opening + kCountLine + kChunk0 + "Chunk 1 at 0x80, called info, size 0x50 (chunklist agrees)\n" + kSkipping +
             kChunk2,
         kMissingChunk, 1},
        {"FILE not in the table", [](ByteImage* image) { put_be16(image, kChunkCountAt, 2); },
         opening + "Chunk count: 2\n" + kChunk0 + kChunk1, kMissingChunk, 1},
    };
    for (const ReportCase& c : cases) {
        check_case(c);
    }
}

// A second INFO chunk behind FILE, whose tables have other counts and positions.
const uint32_t kSecondInfoCounts[kCountedTables] = {0, 2, 3, 4, 5};
// The chunk starts at 0xD8, its body at 0xE0, and its tables 0x30 further on, at 0x110; the other
// count words follow 4 bytes apart.
const std::string kSecondInfo = "Info:\n"
                                "0 sound entries (starting at 0x110)\n"
                                "2 bank entries (starting at 0x114)\n"
                                "3 player entries (starting at 0x118)\n"
                                "4 file entries (starting at 0x11c)\n"
                                "5 group entries (starting at 0x120)\n"
                                "something unknown starting at 0x124\n";
// This is the file's length with the second INFO in place, 0xD8 + 0x50, as the file size line
// prints it; the chunk itself starts at 0xD8.
const std::string kSecondInfoAt = "0x128";

void add_second_info(ByteImage* image)
{
    // Goes behind FILE, so no existing offset moves. The chunk is not in the table yet: the caller
    // chooses which entry points to it.
    put_info_chunk(image, kArchiveEnd, kSecondInfoCounts);
    seal(image);
}

TEST(ChunkTable, LaterChunkOfATagWins)
{
    const std::string opening = kBanner + kReading + "Filesize: " + kSecondInfoAt + " (header agrees)\n" + kVersion +
                                kHeaderSizeLine + "Chunk count: 4\n";
    const std::string new_info_line = "called INFO, size 0x50 (chunklist agrees)\n";
    // A repeated tag is no error: each chunk gets its line, and the symbols or info are then
    // reported once, from the chunk listed last.
    const ReportCase cases[] = {
        {"second INFO listed last",
         [](ByteImage* image) {
             add_second_info(image);
             add_chunk_entry(image, kArchiveEnd, kInfoSize);
         },
         opening + kChunk0 + kChunk1 + kChunk2 + "Chunk 3 at 0xd8, " + new_info_line + kSymbols + kSecondInfo + kWalk,
         "", 0},
        // Table order counts, not file order: the first INFO in the file is listed last.
        {"first INFO listed last",
         [](ByteImage* image) {
             add_second_info(image);
             // Entry 1 now names the new chunk at 0xD8 and the added entry 3 the old one at 0x80,
             // so the zero counts of the old chunk are expected. Entry 1 keeps its listed size,
             // which still agrees because both chunks are 0x50 long.
             set_chunk_offset(image, 1, kArchiveEnd);
             add_chunk_entry(image, kInfoChunk, kInfoSize);
         },
         opening + kChunk0 + "Chunk 1 at 0xd8, " + new_info_line + kChunk2 +
             "Chunk 3 at 0x80, called INFO, size 0x50 (chunklist agrees)\n" + kSymbols + kInfo + kWalk,
         "", 0},
        {"second SYMB listed last",
         [](ByteImage* image) {
             // The first archive's node counts in reverse, so the names come out as 3, 2, 1 and 0.
             const uint32_t trees[4] = {5, 3, 1, 0};
             put_symb_chunk(image, kArchiveEnd, trees);
             add_chunk_entry(image, kArchiveEnd, kSymbSize);
             // Sealed once the chunk is in place: 0xD8 + 0x40 gives the 0x118 expected in the file
             // size line.
             seal(image);
         },
         kBanner + kReading + "Filesize: 0x118 (header agrees)\n" + kVersion + kHeaderSizeLine + "Chunk count: 4\n" +
             kChunk0 + kChunk1 + kChunk2 + "Chunk 3 at 0xd8, called SYMB, size 0x40 (chunklist agrees)\n" +
             "Symbols:\n3 sounds\n2 players\n1 groups\n0 banks\n" + kInfo + kWalk,
         "", 0},
    };
    for (const ReportCase& c : cases) {
        check_case(c);
    }
}

}  // namespace
