// The windowed reader: when it refills, what the window holds afterwards, and the reads it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "io/field_readers.h"
#include "io/windowed_reader.h"
#include "tests/support/test_files.h"

namespace {

// A file length well past one default window.
constexpr uint32_t kLongFile = 3000;
// Value written over window bytes to tell bytes served from memory from bytes read anew.
constexpr uint8_t kPoison = 0xA5;
// Seed of the random reads, so that a failure repeats.
constexpr uint32_t kReadSeed = 20240;
// Random reads per file and window size.
constexpr int kRandomReads = 150;

// Byte i of the test files: a hashed pattern, so that bytes 256 apart differ.
uint8_t pattern_byte(uint32_t i)
{
    return static_cast<uint8_t>((i * 2654435761u) >> 24);
}

// The first length bytes of the pattern.
std::vector<uint8_t> pattern(uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) {
        bytes[i] = pattern_byte(i);
    }
    return bytes;
}

// Bytes [from, from + count) of the pattern.
std::vector<uint8_t> pattern_slice(uint32_t from, uint32_t count)
{
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = pattern_byte(from + i);
    }
    return bytes;
}

// The window's first window_valid bytes.
std::vector<uint8_t> window_bytes(const WindowedReader* reader)
{
    return std::vector<uint8_t>(reader->window, reader->window + reader->window_valid);
}

// What a plain seek of stream to offset and a read of length bytes give; nothing when the seek fails.
std::vector<uint8_t> plain_read(FILE* stream, int32_t offset, uint32_t length)
{
    if (std::fseek(stream, offset, SEEK_SET) != 0) {
        return {};
    }
    std::vector<uint8_t> bytes(length);
    bytes.resize(std::fread(bytes.data(), 1, length, stream));
    return bytes;
}

// One read: its absolute offset and its length.
struct Read {
    int32_t offset;
    uint32_t length;
};

// Reads of a file of file_length bytes through a window of window_size: some bytes either side
// of each block boundary and of the end of the file, then random ones, short (as the tool's
// fields are) and long, anywhere up to past the end and across block boundaries.
std::vector<Read> reads_to_compare(uint32_t file_length, uint32_t window_size, std::mt19937* random)
{
    std::vector<Read> reads;
    const uint32_t longest = 2 * window_size + 8;
    std::vector<uint32_t> edges = {file_length};
    for (uint32_t boundary = kBlockSize; boundary < file_length + kBlockSize; boundary += kBlockSize) {
        edges.push_back(boundary);
    }
    for (const uint32_t edge : edges) {
        for (const uint32_t before : {1u, 2u, 4u, window_size, window_size + 1}) {
            if (before <= edge) {
                reads.push_back({static_cast<int32_t>(edge - before), 4});
                reads.push_back({static_cast<int32_t>(edge - before), longest});
            }
        }
        reads.push_back({static_cast<int32_t>(edge), 8});
    }
    std::uniform_int_distribution<uint32_t> offset(0, file_length + longest);
    std::uniform_int_distribution<uint32_t> short_length(1, 8);
    std::uniform_int_distribution<uint32_t> long_length(1, longest);
    std::uniform_int_distribution<uint32_t> near_boundary(0, window_size + 8);
    for (int i = 0; i < kRandomReads; ++i) {
        uint32_t at = offset(*random);
        if (i % 3 == 2) {
            // Just before a block boundary, so that the refill runs into the next block.
            const uint32_t boundary = (at / kBlockSize + 1) * kBlockSize;
            const uint32_t back = near_boundary(*random);
            at = back <= boundary ? boundary - back : 0;
        }
        reads.push_back({static_cast<int32_t>(at), i % 2 == 0 ? short_length(*random) : long_length(*random)});
    }
    return reads;
}

// A scratch directory holding pattern files of any length.
class WindowedReaderTest : public testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("reader"); }
    void TearDown() override { remove_tree(dir_); }

    // Writes the first length pattern bytes to a file and returns its path.
    std::string pattern_file(uint32_t length)
    {
        const std::string path = join_path(dir_, "pattern" + std::to_string(length) + ".bin");
        const std::vector<uint8_t> bytes = pattern(length);
        EXPECT_TRUE(write_file(path, std::string(bytes.begin(), bytes.end())));
        return path;
    }

    // Opens a pattern file of length bytes with the given window.
    WindowedReader* open_pattern(uint32_t length, uint32_t window_size = kDefaultWindowSize)
    {
        WindowedReader* reader = reader_open_window(pattern_file(length).c_str(), window_size);
        EXPECT_NE(reader, nullptr);
        return reader;
    }

    std::string dir_;
};

TEST_F(WindowedReaderTest, OpeningGivesAnEmptyZeroedWindowOrNull)
{
    const std::string path = pattern_file(100);

    WindowedReader* reader = reader_open(path.c_str());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->window_capacity, kDefaultWindowSize);
    EXPECT_EQ(reader->window_start, 0);
    EXPECT_EQ(reader->window_valid, 0u);
    EXPECT_EQ(std::vector<uint8_t>(reader->window, reader->window + kDefaultWindowSize),
              std::vector<uint8_t>(kDefaultWindowSize, 0));
    reader_close(reader);

    reader = reader_open_window(path.c_str(), 16);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->window_capacity, 16u);
    reader_close(reader);

    EXPECT_EQ(reader_open_window(path.c_str(), 0), nullptr);
    EXPECT_EQ(reader_open(join_path(dir_, "missing.bin").c_str()), nullptr);
    EXPECT_EQ(reader_open_window(join_path(dir_, "missing.bin").c_str(), 16), nullptr);
}

TEST_F(WindowedReaderTest, FirstReadRefillsEvenAtOffsetZero)
{
    // A short file fills part of the window, a long one all of it.
    for (const uint32_t length : {100u, kLongFile}) {
        WindowedReader* reader = open_pattern(length);
        ASSERT_NE(reader, nullptr);
        uint8_t got[4] = {};
        EXPECT_EQ(reader_read(got, 0, 4, reader), 4u) << length;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), pattern_slice(0, 4)) << length;
        EXPECT_EQ(reader->window_start, 0) << length;
        const uint32_t filled = length < kDefaultWindowSize ? length : kDefaultWindowSize;
        EXPECT_EQ(reader->window_valid, filled) << length;
        EXPECT_EQ(window_bytes(reader), pattern_slice(0, filled)) << length;
        reader_close(reader);
    }
}

TEST_F(WindowedReaderTest, ReadStraddlingTheWindowEndTakesItsTailThenRefillsAtTheOldEnd)
{
    WindowedReader* reader = open_pattern(kLongFile);
    ASSERT_NE(reader, nullptr);
    uint8_t one = 0;
    ASSERT_EQ(reader_read(&one, 0, 1, reader), 1u);
    ASSERT_EQ(reader->window_valid, kDefaultWindowSize);

    // Marked window bytes show that the first two bytes come from memory, not from a new read.
    reader->window[kDefaultWindowSize - 2] = kPoison;
    reader->window[kDefaultWindowSize - 1] = kPoison;
    uint8_t got[4] = {};
    EXPECT_EQ(reader_read(got, kDefaultWindowSize - 2, 4, reader), 4u);
    EXPECT_EQ(got[0], kPoison);
    EXPECT_EQ(got[1], kPoison);
    EXPECT_EQ(got[2], pattern_byte(kDefaultWindowSize));
    EXPECT_EQ(got[3], pattern_byte(kDefaultWindowSize + 1));
    EXPECT_EQ(reader->window_start, static_cast<int32_t>(kDefaultWindowSize));
    EXPECT_EQ(reader->window_valid, kDefaultWindowSize);
    EXPECT_EQ(window_bytes(reader), pattern_slice(kDefaultWindowSize, kDefaultWindowSize));
    reader_close(reader);
}

TEST_F(WindowedReaderTest, ReadBelowTheWindowRefillsFromTheRequestedOffset)
{
    // Overlapping the window's start, and wholly below it.
    for (const int32_t offset : {498, 100, 0}) {
        WindowedReader* reader = open_pattern(kLongFile);
        ASSERT_NE(reader, nullptr);
        uint8_t got[4] = {};
        ASSERT_EQ(reader_read(got, 500, 4, reader), 4u);
        ASSERT_EQ(reader->window_start, 500);
        // Nothing of the old window may be used.
        for (uint32_t i = 0; i < reader->window_valid; ++i) {
            reader->window[i] = kPoison;
        }
        EXPECT_EQ(reader_read(got, offset, 4, reader), 4u) << offset;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), pattern_slice(static_cast<uint32_t>(offset), 4)) << offset;
        EXPECT_EQ(reader->window_start, offset);
        EXPECT_EQ(window_bytes(reader), pattern_slice(static_cast<uint32_t>(offset), kDefaultWindowSize)) << offset;
        reader_close(reader);
    }
}

// One read spread over several refills of a small window.
struct PieceCase {
    const char* name;
    uint32_t file_length;
    uint32_t window_size;
    int32_t warm_offset;  // a 1-byte read made first, or -1 for none
    int32_t offset;
    uint32_t length;
    uint32_t delivered;
    int32_t window_start;  // afterwards
    uint32_t window_valid; // afterwards
};

TEST_F(WindowedReaderTest, ReadsLargerThanTheWindowGoInWindowSizedPieces)
{
    const PieceCase cases[] = {
        {"16+16+8", 64, 16, -1, 0, 40, 40, 32, 16},
        {"whole pieces to the end", 48, 16, -1, 0, 48, 48, 32, 16},
        {"file ends inside the last piece", 36, 16, -1, 0, 40, 36, 32, 4},
        {"file ends at a piece boundary", 32, 16, -1, 0, 40, 32, 32, 0},
        {"exactly one window", 64, 16, -1, 32, 16, 16, 32, 16},
        {"tail of the window first", 64, 16, 8, 20, 40, 40, 56, 8},
        {"window of one byte", 10, 1, -1, 2, 5, 5, 6, 1},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowedReader* reader = open_pattern(c.file_length, c.window_size);
        ASSERT_NE(reader, nullptr);
        uint8_t warm = 0;
        if (c.warm_offset >= 0) {
            ASSERT_EQ(reader_read(&warm, c.warm_offset, 1, reader), 1u);
        }
        std::vector<uint8_t> got(c.length + 8, kPoison);
        EXPECT_EQ(reader_read(got.data(), c.offset, c.length, reader), c.delivered);
        std::vector<uint8_t> expected = pattern_slice(static_cast<uint32_t>(c.offset), c.delivered);
        expected.resize(got.size(), kPoison);  // nothing written past what was delivered
        EXPECT_EQ(got, expected);
        EXPECT_EQ(reader->window_start, c.window_start);
        EXPECT_EQ(reader->window_valid, c.window_valid);
        EXPECT_EQ(window_bytes(reader), pattern_slice(static_cast<uint32_t>(c.window_start), c.window_valid));
        reader_close(reader);
    }
}

TEST_F(WindowedReaderTest, EndOfFileCutsTheReadShort)
{
    WindowedReader* reader = open_pattern(100);
    ASSERT_NE(reader, nullptr);
    uint8_t got[8];
    std::memset(got, kPoison, sizeof got);
    EXPECT_EQ(reader_read(got, 96, 8, reader), 4u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), pattern_slice(96, 4));
    EXPECT_EQ(std::vector<uint8_t>(got + 4, got + 8), std::vector<uint8_t>(4, kPoison));
    EXPECT_EQ(reader->window_start, 96);
    EXPECT_EQ(reader->window_valid, 4u);

    // At and past the end: nothing comes, the window is left empty where the read asked.
    for (const int32_t offset : {100, 150}) {
        EXPECT_EQ(reader_read(got, offset, 1, reader), 0u) << offset;
        EXPECT_EQ(reader->window_valid, 0u) << offset;
        EXPECT_EQ(reader->window_start, offset) << offset;
    }

    // An empty file delivers nothing at all.
    WindowedReader* empty = open_pattern(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(reader_read(got, 0, 8, empty), 0u);
    EXPECT_EQ(empty->window_valid, 0u);
    EXPECT_EQ(reader_size(empty), 0);
    reader_close(empty);
    reader_close(reader);
}

// A refill reads the file as it is now: bytes appended after a read met the end of the file
// come at the next refill there, although the stream stands at that offset already.
TEST_F(WindowedReaderTest, RefillAfterTheEndReadsBytesAppendedSince)
{
    const std::string path = pattern_file(100);
    WindowedReader* reader = reader_open(path.c_str());
    ASSERT_NE(reader, nullptr);
    uint8_t got[8];
    ASSERT_EQ(reader_read(got, 96, 8, reader), 4u);

    FILE* append = std::fopen(path.c_str(), "ab");
    ASSERT_NE(append, nullptr);
    const std::vector<uint8_t> more = pattern_slice(100, 50);
    ASSERT_EQ(std::fwrite(more.data(), 1, more.size(), append), more.size());
    ASSERT_EQ(std::fclose(append), 0);

    EXPECT_EQ(reader_read(got, 100, 8, reader), 8u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), pattern_slice(100, 8));
    EXPECT_EQ(reader->window_start, 100);
    EXPECT_EQ(reader->window_valid, 50u);
    reader_close(reader);
}

TEST_F(WindowedReaderTest, OffsetsOf0x80000000AndAboveReadNothing)
{
    const uint32_t positions[] = {0x80000000u, 0x80000001u, 0xFFFFFC00u, 0xFFFFFFFFu};
    for (const uint32_t position : positions) {
        WindowedReader* reader = open_pattern(kLongFile);
        ASSERT_NE(reader, nullptr);
        uint8_t got[4];
        ASSERT_EQ(reader_read(got, 8, 4, reader), 4u);
        std::memset(got, kPoison, sizeof got);
        EXPECT_EQ(reader_read(got, reader_offset(position), 4, reader), 0u) << std::hex << position;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(4, kPoison));
        // The failed seek empties the window and keeps its start.
        EXPECT_EQ(reader->window_valid, 0u);
        EXPECT_EQ(reader->window_start, 8);
        // The reader still works afterwards.
        EXPECT_EQ(reader_read(got, 8, 4, reader), 4u);
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), pattern_slice(8, 4));
        reader_close(reader);
    }
}

TEST_F(WindowedReaderTest, EmptyRequestsReturnZeroAndLeaveTheWindowAlone)
{
    WindowedReader* reader = open_pattern(kLongFile);
    ASSERT_NE(reader, nullptr);
    uint8_t got[4] = {};
    ASSERT_EQ(reader_read(got, 10, 4, reader), 4u);
    ASSERT_EQ(reader->window_start, 10);
    ASSERT_EQ(reader->window_valid, kDefaultWindowSize);

    // Each at an offset outside the window, where any read would have to refill.
    struct Request {
        const char* name;
        bool null_dst;
        bool null_reader;
        int32_t offset;
        uint32_t length;
    };
    const Request requests[] = {
        {"length 0", false, false, 2000, 0},
        {"length 0 inside the window", false, false, 20, 0},
        {"null dst", true, false, 2000, 4},
        {"null dst below the window", true, false, 0, 4},
        {"null reader", false, true, 2000, 4},
    };
    for (const Request& r : requests) {
        std::memset(got, kPoison, sizeof got);
        const uint32_t delivered = reader_read(r.null_dst ? nullptr : got, r.offset, r.length,
                                               r.null_reader ? nullptr : reader);
        EXPECT_EQ(delivered, 0u) << r.name;
        EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(4, kPoison)) << r.name;
        EXPECT_EQ(reader->window_start, 10) << r.name;
        EXPECT_EQ(reader->window_valid, kDefaultWindowSize) << r.name;
    }
    reader_close(reader);
}

TEST_F(WindowedReaderTest, SizeBetweenReadsDisturbsNeither)
{
    WindowedReader* reader = open_pattern(kLongFile);
    ASSERT_NE(reader, nullptr);
    uint8_t got[4] = {};
    ASSERT_EQ(reader_read(got, 0, 4, reader), 4u);

    EXPECT_EQ(reader_size(reader), static_cast<int32_t>(kLongFile));
    EXPECT_EQ(reader->window_start, 0);
    EXPECT_EQ(reader->window_valid, kDefaultWindowSize);

    // Still served from memory: the marked bytes come back.
    std::memset(reader->window + 10, kPoison, 4);
    EXPECT_EQ(reader_read(got, 10, 4, reader), 4u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(4, kPoison));

    // A read that runs past the window seeks to the window's end, not where the size left the stream.
    EXPECT_EQ(reader_size(reader), static_cast<int32_t>(kLongFile));
    EXPECT_EQ(reader_read(got, kDefaultWindowSize - 1, 4, reader), 4u);
    EXPECT_EQ(got[0], pattern_byte(kDefaultWindowSize - 1));
    EXPECT_EQ(std::vector<uint8_t>(got + 1, got + 4), pattern_slice(kDefaultWindowSize, 3));
    EXPECT_EQ(reader->window_start, static_cast<int32_t>(kDefaultWindowSize));

    // And one wholly outside the window seeks to its own offset.
    EXPECT_EQ(reader_size(reader), static_cast<int32_t>(kLongFile));
    EXPECT_EQ(reader_read(got, 2500, 4, reader), 4u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), pattern_slice(2500, 4));
    EXPECT_EQ(reader->window_start, 2500);
    EXPECT_EQ(reader->window_valid, kLongFile - 2500);
    reader_close(reader);
}

TEST_F(WindowedReaderTest, ReadsInAnyOrderMatchTheFile)
{
    // Forward, backward, straddling and repeated reads, through a small and the default window.
    const struct {
        int32_t offset;
        uint32_t length;
    } reads[] = {{0, 8},   {7, 3},     {2990, 8}, {5, 1},   {1020, 8}, {1023, 1}, {1024, 1},
                 {13, 40}, {2999, 1},  {900, 200}, {16, 16}, {31, 2},  {0, 3000}, {1500, 4}};
    for (const uint32_t window_size : {16u, kDefaultWindowSize}) {
        WindowedReader* reader = open_pattern(kLongFile, window_size);
        ASSERT_NE(reader, nullptr);
        for (const auto& r : reads) {
            std::vector<uint8_t> got(r.length, kPoison);
            EXPECT_EQ(reader_read(got.data(), r.offset, r.length, reader), r.length)
                << window_size << " at " << r.offset;
            EXPECT_EQ(got, pattern_slice(static_cast<uint32_t>(r.offset), r.length))
                << window_size << " at " << r.offset;
            EXPECT_LE(reader->window_valid, reader->window_capacity);
        }
        reader_close(reader);
    }
}

// Whatever the order of the reads, every read delivers what a plain seek and read of the same
// file give, and the window holds what a seek to its start and a read of a whole window give:
// the blocks under it change nothing that the reader shows.
TEST_F(WindowedReaderTest, ReadsMatchAPlainSeekAndReadOfTheFile)
{
    // Files shorter than a block, about one block long and of several blocks.
    const uint32_t file_lengths[] = {0, 1, 100, kBlockSize - 1, kBlockSize, kBlockSize + 1, 3 * kBlockSize + 100};
    // Windows from one byte to more than a block.
    const uint32_t window_sizes[] = {1, 16, kDefaultWindowSize, kBlockSize - 1, kBlockSize + 3};
    std::mt19937 random(kReadSeed);
    for (const uint32_t file_length : file_lengths) {
        const std::string path = pattern_file(file_length);
        FILE* plain = std::fopen(path.c_str(), "rb");
        ASSERT_NE(plain, nullptr);
        for (const uint32_t window_size : window_sizes) {
            SCOPED_TRACE(testing::Message() << "file of " << file_length << " bytes, window of " << window_size);
            WindowedReader* reader = reader_open_window(path.c_str(), window_size);
            ASSERT_NE(reader, nullptr);
            for (const Read& r : reads_to_compare(file_length, window_size, &random)) {
                std::vector<uint8_t> got(r.length + 4, kPoison);
                const std::vector<uint8_t> expected = plain_read(plain, r.offset, r.length);
                ASSERT_EQ(reader_read(got.data(), r.offset, r.length, reader), expected.size())
                    << r.length << " at " << r.offset;
                std::vector<uint8_t> expected_after = expected;
                expected_after.resize(got.size(), kPoison);  // nothing written past what was delivered
                ASSERT_EQ(got, expected_after) << r.length << " at " << r.offset;
                ASSERT_EQ(window_bytes(reader), plain_read(plain, reader->window_start, window_size))
                    << r.length << " at " << r.offset;
            }
            reader_close(reader);
        }
        std::fclose(plain);
    }
}

// A window that starts below 0x80000000 in a file longer than 2 GiB holds the file's bytes past
// that line, as a seek to its start and a read give them; a read at 0x80000000 itself reads nothing.
TEST_F(WindowedReaderTest, WindowBelow0x80000000HoldsTheBytesPastIt)
{
    constexpr uint32_t kLine = 0x80000000u;
    const std::string path = join_path(dir_, "sparse.bin");
    ASSERT_TRUE(write_file(path, ""));
    std::error_code error;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(kLine) + 16, error);
    if (error) {
        GTEST_SKIP() << "no file of 2 GiB can be made here: " << error.message();
    }
    const char mark[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08};
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(kLine) - 4);
        file.write(mark, sizeof mark);
        ASSERT_TRUE(file.good());
    }
    WindowedReader* reader = reader_open(path.c_str());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(read_be32(reader_offset(kLine - 2), reader), 0x33445566);
    EXPECT_EQ(reader->window_start, reader_offset(kLine - 2));
    EXPECT_EQ(reader->window_valid, 18u);
    uint8_t got[8] = {};
    EXPECT_EQ(reader_read(got, reader_offset(kLine - 4), 8, reader), 8u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), std::vector<uint8_t>(mark, mark + 8));
    EXPECT_EQ(read_be32(reader_offset(kLine), reader), -1);
    EXPECT_EQ(reader_read(got, reader_offset(kLine), 1, reader), 0u);
    reader_close(reader);
}

// The length as the file has it now, also after it grew behind the reader's back, and of a
// file of 2 GiB or more its low 32 bits taken as a signed value, as a 64-bit tell cut to 32 bits.
TEST_F(WindowedReaderTest, SizeIsTheFileLengthNowInItsLow32Bits)
{
    const struct {
        uint64_t length;
        int32_t size;
    } cases[] = {
        {100, 100},
        {kLongFile, static_cast<int32_t>(kLongFile)},
        {0x7FFFFFFF, 0x7FFFFFFF},
        {0x8CCCCCCC, -0x73333334},
        {0xFFFFFFFF, -1},
        {0x100000000, 0},
        {0x120000000, 0x20000000},
    };
    const std::string path = pattern_file(100);
    WindowedReader* reader = reader_open(path.c_str());
    ASSERT_NE(reader, nullptr);
    uint8_t got[4] = {};
    ASSERT_EQ(reader_read(got, 0, 4, reader), 4u);
    for (const auto& c : cases) {
        std::error_code error;
        std::filesystem::resize_file(path, static_cast<uintmax_t>(c.length), error);
        if (error) {
            reader_close(reader);
            GTEST_SKIP() << "no file of " << c.length << " bytes can be made here: " << error.message();
        }
        EXPECT_EQ(reader_size(reader), c.size) << c.length;
    }
    reader_close(reader);
}

TEST(ReaderOffset, PositionsAbove0x7FFFFFFFBecomeNegative)
{
    const struct {
        uint32_t position;
        int32_t offset;
    } cases[] = {
        {0u, 0},
        {1u, 1},
        {0x7FFFFFFFu, 0x7FFFFFFF},
        {0x80000000u, -0x7FFFFFFF - 1},
        {0x80000001u, -0x7FFFFFFF},
        {0xFFFFFFFEu, -2},
        {0xFFFFFFFFu, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader_offset(c.position), c.offset) << std::hex << c.position;
    }
}

}  // namespace
