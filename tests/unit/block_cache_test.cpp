// The blocks under the windowed reader: a block read before serves later reads from memory, the
// least recently used block makes room for a new one, a block the file ended in is read again
// for bytes past its end, offsets before the file and a stream that cannot seek fail as the seek
// does, and a cache opened again on the same record starts as a fresh one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "io/block_cache.h"
#include "tests/support/test_files.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

// Value written over cached bytes to tell bytes served from memory from bytes read anew.
constexpr uint8_t kPoison = 0xA5;
// Seed of the file contents, so that every run reads the same bytes.
constexpr uint32_t kContentSeed = 1234567;

// Bytes [from, from + count) of content, cut at its end.
std::vector<uint8_t> slice(const std::vector<uint8_t>& content, uint64_t from, uint64_t count)
{
    if (from >= content.size()) {
        return {};
    }
    const uint64_t end = from + count < content.size() ? from + count : content.size();
    return std::vector<uint8_t>(content.begin() + static_cast<std::ptrdiff_t>(from),
                                content.begin() + static_cast<std::ptrdiff_t>(end));
}

// A scratch directory with one file of random bytes, read through a cache as the reader reads
// the archive: an unbuffered stream under the blocks.
class BlockCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir("blocks");
        path_ = join_path(dir_, "file.bin");
    }

    void TearDown() override
    {
        close();
        remove_tree(dir_);
    }

    // Closes the stream and frees the cache, if they are open.
    void close()
    {
        if (stream_ != nullptr) {
            std::fclose(stream_);
            stream_ = nullptr;
            block_cache_close(&cache_);
        }
    }

    // Writes length random bytes to the file and opens it with a new cache; false on failure.
    bool make_file(uint64_t length)
    {
        close();
        std::mt19937 random(kContentSeed);
        content_.resize(length);
        for (uint8_t& byte : content_) {
            byte = static_cast<uint8_t>(random());
        }
        return write_file(path_, std::string(content_.begin(), content_.end())) && open_file();
    }

    // Opens the file with a new cache, on the fixture's one cache record; false on failure.
    bool open_file()
    {
        if (!block_cache_open(&cache_)) {
            return false;
        }
        stream_ = std::fopen(path_.c_str(), "rb");
        if (stream_ == nullptr) {
            block_cache_close(&cache_);
            return false;
        }
        std::setvbuf(stream_, nullptr, _IONBF, 0);
        return true;
    }

    // Appends count more random bytes to the file, behind the stream's back; false on failure.
    bool append(uint64_t count)
    {
        std::mt19937 random(kContentSeed + 1);
        std::string more(count, '\0');
        for (char& byte : more) {
            byte = static_cast<char>(random());
            content_.push_back(static_cast<uint8_t>(byte));
        }
        FILE* file = std::fopen(path_.c_str(), "ab");
        if (file == nullptr) {
            return false;
        }
        const bool wrote = std::fwrite(more.data(), 1, more.size(), file) == more.size();
        return std::fclose(file) == 0 && wrote;
    }

    // Reads length bytes at offset through the cache; what came, or nothing when it failed.
    std::vector<uint8_t> read(int64_t offset, uint32_t length)
    {
        std::vector<uint8_t> bytes(length + 4, kPoison);
        uint32_t got = 0;
        const bool sought = block_cache_read(bytes.data(), offset, length, stream_, &cache_, &got);
        EXPECT_TRUE(sought) << offset;
        EXPECT_LE(got, length);
        // Nothing is written past what was delivered.
        const std::vector<uint8_t> behind(bytes.begin() + got, bytes.end());
        EXPECT_EQ(behind, std::vector<uint8_t>(length + 4 - got, kPoison)) << offset;
        bytes.resize(got);
        return bytes;
    }

    // The slot holding the block that starts at start, or null.
    CachedBlock* slot_of(int64_t start)
    {
        for (CachedBlock& slot : cache_.slots) {
            if (slot.start == start) {
                return &slot;
            }
        }
        return nullptr;
    }

    // Marks the first count bytes held for the block at start, so that bytes served from memory
    // show; false when no slot holds that block.
    bool poison_block(int64_t start, uint32_t count)
    {
        CachedBlock* slot = slot_of(start);
        if (slot == nullptr) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            slot->bytes[i] = kPoison;
        }
        return true;
    }

    std::string dir_;
    std::string path_;
    std::vector<uint8_t> content_;
    FILE* stream_ = nullptr;
    BlockCache cache_ = {};
};

TEST_F(BlockCacheTest, BlockReadBeforeServesLaterReadsFromMemory)
{
    ASSERT_TRUE(make_file(3 * kBlockSize + 100));
    ASSERT_EQ(read(10, 20), slice(content_, 10, 20));
    ASSERT_NE(slot_of(0), nullptr);
    EXPECT_EQ(slot_of(0)->valid, kBlockSize);
    ASSERT_TRUE(poison_block(0, kBlockSize));

    // A read that runs from block 0 into block 1: block 0 from memory, block 1 from the file.
    std::vector<uint8_t> expected(8, kPoison);
    const std::vector<uint8_t> next = slice(content_, kBlockSize, 8);
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(read(kBlockSize - 8, 16), expected);

    // The short block the file ends in serves the bytes it holds from memory, to its very end.
    const int64_t last = 3 * static_cast<int64_t>(kBlockSize);
    ASSERT_EQ(read(last, 50), slice(content_, last, 50));
    ASSERT_NE(slot_of(last), nullptr);
    EXPECT_EQ(slot_of(last)->valid, 100u);
    ASSERT_TRUE(poison_block(last, 100));
    EXPECT_EQ(read(last + 90, 10), std::vector<uint8_t>(10, kPoison));
}

TEST_F(BlockCacheTest, LeastRecentlyUsedBlockMakesRoom)
{
    ASSERT_TRUE(make_file(static_cast<uint64_t>(kBlockCount + 2) * kBlockSize));
    const auto start_of = [](uint32_t block) { return static_cast<int64_t>(block) * kBlockSize; };
    // Every slot filled, block 0 first; then block 0 used again, so block 1 is the oldest.
    for (uint32_t block = 0; block < kBlockCount; ++block) {
        ASSERT_EQ(read(start_of(block) + 5, 1), slice(content_, start_of(block) + 5, 1)) << block;
    }
    for (uint32_t block = 0; block < kBlockCount; ++block) {
        EXPECT_NE(slot_of(start_of(block)), nullptr) << block;
    }
    ASSERT_EQ(read(start_of(0) + 7, 1), slice(content_, start_of(0) + 7, 1));

    // Each new block takes the slot of the one used longest ago.
    const struct {
        uint32_t block_read;
        uint32_t block_dropped;
    } steps[] = {{kBlockCount, 1}, {1, 2}, {kBlockCount + 1, 3}};
    for (const auto& step : steps) {
        ASSERT_EQ(read(start_of(step.block_read), 4), slice(content_, start_of(step.block_read), 4));
        EXPECT_NE(slot_of(start_of(step.block_read)), nullptr) << step.block_read;
        EXPECT_EQ(slot_of(start_of(step.block_dropped)), nullptr) << step.block_dropped;
        EXPECT_NE(slot_of(start_of(0)), nullptr) << "after block " << step.block_read;
    }
}

// A block that the file ended in serves only the bytes it holds: a read that needs bytes past
// them reads the block again and sees what was appended since; a whole block is never read again.
TEST_F(BlockCacheTest, BlockTheFileEndedInIsReadAgainForBytesPastItsEnd)
{
    const struct {
        const char* name;
        uint32_t offset;  // counted from the start of the block the file ended in
        uint32_t length;
        bool from_memory;
    } cases[] = {
        {"inside the bytes held", 10, 20, true},
        {"up to the old end", 60, 40, true},
        {"from inside across the old end", 90, 20, false},
        {"from the old end", 100, 8, false},
        {"past the old end", 150, 8, false},
        {"into the next block", 120, kBlockSize, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(make_file(kBlockSize + 100));
        const int64_t last = kBlockSize;
        ASSERT_EQ(read(last, 8), slice(content_, last, 8));
        ASSERT_EQ(read(0, 8), slice(content_, 0, 8));
        ASSERT_TRUE(poison_block(last, 100));
        ASSERT_TRUE(poison_block(0, kBlockSize));
        ASSERT_TRUE(append(kBlockSize + 200));

        const std::vector<uint8_t> got = read(last + c.offset, c.length);
        if (c.from_memory) {
            EXPECT_EQ(got, std::vector<uint8_t>(c.length, kPoison));
        } else {
            EXPECT_EQ(got, slice(content_, last + c.offset, c.length));
        }
        // The whole block before it still serves from memory, up to its last byte.
        EXPECT_EQ(read(kBlockSize - 4, 4), std::vector<uint8_t>(4, kPoison));
    }
}

TEST_F(BlockCacheTest, ReadsGoOnUntilTheLengthOrTheEndOfTheFile)
{
    ASSERT_TRUE(make_file(3 * kBlockSize + 100));
    const struct {
        int64_t offset;
        uint32_t length;
    } reads[] = {
        {0, 3 * kBlockSize + 100},         // the whole file, block by block
        {5, 3 * kBlockSize},               // across every boundary
        {kBlockSize - 1, 2},               // one byte either side of a boundary
        {2 * kBlockSize, kBlockSize},      // exactly one block
        {3 * kBlockSize + 90, 4 * kBlockSize},  // the end of the file cuts it short
        {3 * kBlockSize + 100, 8},         // at the end: nothing
        {10 * kBlockSize + 3, 8},          // well past the end: nothing
        {100, 0},                          // nothing asked, nothing given
    };
    for (const auto& r : reads) {
        EXPECT_EQ(read(r.offset, r.length), slice(content_, static_cast<uint64_t>(r.offset), r.length))
            << r.offset << " " << r.length;
    }
}

TEST_F(BlockCacheTest, OffsetsBeforeTheFileFailAsTheSeekThere)
{
    ASSERT_TRUE(make_file(100));
    for (const int64_t offset : {int64_t{-1}, int64_t{-5}, int64_t{-0x7FFFFFFF - 1}}) {
        for (const uint32_t length : {0u, 1u, 8u}) {
            uint8_t bytes[8] = {kPoison, kPoison, kPoison, kPoison, kPoison, kPoison, kPoison, kPoison};
            uint32_t got = 7;
            EXPECT_FALSE(block_cache_read(bytes, offset, length, stream_, &cache_, &got)) << offset;
            EXPECT_EQ(got, 0u) << offset;
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, kPoison)) << offset;
        }
    }
    // The cache still works afterwards.
    EXPECT_EQ(read(0, 100), content_);
}

// A cache closed and opened again on the same record starts as a fresh one does, whatever its
// slots served before: it keeps kBlockCount blocks of the new stream, each read again from memory.
TEST_F(BlockCacheTest, CacheOpenedAgainKeepsAsManyBlocksAsAFreshOne)
{
    constexpr uint32_t kMarked = 4;
    const auto start_of = [](uint32_t block) { return static_cast<int64_t>(block) * kBlockSize; };
    // Reads every block of the file once, marks the bytes held, and counts the blocks whose
    // second read comes back marked; a block no longer held is read from the file.
    const auto blocks_kept = [&] {
        for (uint32_t block = 0; block < kBlockCount; ++block) {
            EXPECT_EQ(read(start_of(block), kMarked), slice(content_, start_of(block), kMarked)) << block;
        }
        for (uint32_t block = 0; block < kBlockCount; ++block) {
            poison_block(start_of(block), kMarked);
        }
        uint32_t from_memory = 0;
        for (uint32_t block = 0; block < kBlockCount; ++block) {
            from_memory += read(start_of(block), kMarked) == std::vector<uint8_t>(kMarked, kPoison) ? 1 : 0;
        }
        return from_memory;
    };
    ASSERT_TRUE(make_file(static_cast<uint64_t>(kBlockCount) * kBlockSize));
    EXPECT_EQ(blocks_kept(), kBlockCount) << "fresh";
    close();
    ASSERT_TRUE(open_file());
    EXPECT_EQ(blocks_kept(), kBlockCount) << "opened again";
}

#if !defined(_WIN32)
// A pipe delivers bytes but cannot be positioned: the seek of the first block fails, and the read
// fails with nothing delivered, though the pipe holds bytes a read without the seek would give.
TEST_F(BlockCacheTest, StreamThatCannotSeekFailsTheReadWithNothingDelivered)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string waiting(100, 'p');
    const bool sent = write(ends[1], waiting.data(), waiting.size()) == static_cast<ssize_t>(waiting.size());
    ::close(ends[1]);
    stream_ = fdopen(ends[0], "rb");
    if (stream_ == nullptr) {
        ::close(ends[0]);
    }
    ASSERT_NE(stream_, nullptr);
    ASSERT_TRUE(sent);
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    ASSERT_TRUE(block_cache_open(&cache_));
    for (const int64_t offset : {int64_t{0}, int64_t{5}, static_cast<int64_t>(kBlockSize) + 3}) {
        uint8_t bytes[8] = {kPoison, kPoison, kPoison, kPoison, kPoison, kPoison, kPoison, kPoison};
        uint32_t got = 7;
        EXPECT_FALSE(block_cache_read(bytes, offset, sizeof bytes, stream_, &cache_, &got)) << offset;
        EXPECT_EQ(got, 0u) << offset;
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, kPoison)) << offset;
    }
}
#endif

}  // namespace
