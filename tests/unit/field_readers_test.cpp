// Field readers: signed widening of bytes and big-endian fields, -1 for what cannot be read, and the
// string reader's limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/field_readers.h"
#include "tests/support/test_files.h"

namespace {

// A scratch directory for the files the readers read.
class FieldReadersTest : public testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("fields"); }
    void TearDown() override { remove_tree(dir_); }

    // Writes content to a file of the scratch directory and opens it with the given window.
    WindowedReader* open_content(const std::string& content, uint32_t window_size = kDefaultWindowSize)
    {
        const std::string path = join_path(dir_, "file" + std::to_string(++files_) + ".bin");
        EXPECT_TRUE(write_file(path, content));
        WindowedReader* reader = reader_open_window(path.c_str(), window_size);
        EXPECT_NE(reader, nullptr);
        return reader;
    }

    std::string dir_;
    int files_ = 0;
};

// Four bytes and what each field reader makes of them, read from their first byte.
struct FieldCase {
    uint8_t bytes[4];
    int32_t byte_value;
    int32_t be16_value;
    int32_t be32_value;
};

const FieldCase kFieldCases[] = {
    {{0x80, 0x00, 0x00, 0x00}, -128, -32768, -0x7FFFFFFF - 1},
    {{0xFF, 0xFE, 0x00, 0x01}, -1, -2, -131071},
    {{0x01, 0x02, 0x03, 0x04}, 1, 258, 0x01020304},
    {{0x00, 0x00, 0x01, 0x00}, 0, 0, 256},
    {{0xFF, 0xFF, 0xFF, 0xFF}, -1, -1, -1},
    {{0x7F, 0xFF, 0xFF, 0xFF}, 127, 32767, 0x7FFFFFFF},
    {{0x00, 0x80, 0x00, 0xFF}, 0, 128, 0x008000FF},
    {{0xFF, 0x7F, 0x80, 0x01}, -1, -129, -8421375},
    {{0x12, 0x34, 0x56, 0x78}, 0x12, 0x1234, 0x12345678},
};

TEST_F(FieldReadersTest, FieldsAreBigEndianAndWidenedWithTheirSign)
{
    std::string content;
    for (const FieldCase& c : kFieldCases) {
        content.append(reinterpret_cast<const char*>(c.bytes), 4);
    }
    // A window of 3 bytes makes some fields straddle a refill.
    for (const uint32_t window_size : {3u, kDefaultWindowSize}) {
        WindowedReader* reader = open_content(content, window_size);
        ASSERT_NE(reader, nullptr);
        int32_t offset = 0;
        for (const FieldCase& c : kFieldCases) {
            SCOPED_TRACE(testing::Message() << "window " << window_size << ", offset " << offset);
            EXPECT_EQ(read_byte(offset, reader), c.byte_value);
            EXPECT_EQ(read_be16(offset, reader), c.be16_value);
            EXPECT_EQ(read_be32(offset, reader), c.be32_value);
            EXPECT_EQ(read_be32_at(static_cast<uint32_t>(offset), reader), c.be32_value);
            EXPECT_EQ(be16_from_bytes(c.bytes), c.be16_value);
            EXPECT_EQ(be32_from_bytes(c.bytes), c.be32_value);
            offset += 4;
        }
        reader_close(reader);
    }
}

TEST_F(FieldReadersTest, FieldsThatCannotBeReadWholeGiveMinusOne)
{
    // Six bytes, none of them 0xFF, so -1 can only mean a failed read.
    WindowedReader* reader = open_content(std::string("\x01\x02\x03\x04\x05\x06", 6));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(read_be32(2, reader), 0x03040506);

    const struct {
        const char* name;
        int32_t value;
    } cases[] = {
        {"byte at the end", read_byte(6, reader)},
        {"byte past the end", read_byte(1000, reader)},
        {"be16 with one byte left", read_be16(5, reader)},
        {"be16 at the end", read_be16(6, reader)},
        {"be32 with three bytes left", read_be32(3, reader)},
        {"be32 with one byte left", read_be32(5, reader)},
        {"byte at 0x80000000", read_byte(-0x7FFFFFFF - 1, reader)},
        {"be16 at 0x80000000", read_be16(-0x7FFFFFFF - 1, reader)},
        {"be32 at 0x80000000", read_be32(-0x7FFFFFFF - 1, reader)},
        {"byte at 0xFFFFFFFF", read_byte(-1, reader)},
        {"be32_at 0x80000000", read_be32_at(0x80000000u, reader)},
        {"be32_at 0xFFFFFFFE", read_be32_at(0xFFFFFFFEu, reader)},
        {"byte without a reader", read_byte(0, nullptr)},
        {"be16 without a reader", read_be16(0, nullptr)},
        {"be32 without a reader", read_be32(0, nullptr)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, -1) << c.name;
    }
    // The failures leave the reader usable.
    EXPECT_EQ(read_be16(0, reader), 0x0102);
    reader_close(reader);
}

// A read_string call on the file "abc\0xy\0tail" (11 bytes, no NUL at the end) and its result.
struct StringCase {
    const char* name;
    uint32_t offset;
    uint32_t max_length;
    const char* expected;
};

TEST_F(FieldReadersTest, StringsStopAtNulMaxLengthAndEndOfFile)
{
    const std::string content("abc\0xy\0tail", 11);
    const StringCase cases[] = {
        {"max_length 0", 0, 0, ""},
        {"three letters and a NUL", 0, 100, "abc"},
        {"max_length 2", 0, 2, "ab"},
        {"max_length at the NUL", 0, 3, "abc"},
        {"max_length past the NUL", 0, 4, "abc"},
        {"starts on the NUL", 3, 10, ""},
        {"largest max_length", 4, 0xFFFFFFFFu, "xy"},
        {"runs into the end of the file", 7, 100, "tail"},
        {"max_length equal to the bytes left", 7, 4, "tail"},
        {"last two bytes", 9, 100, "il"},
        {"at the end of the file", 11, 100, ""},
        {"past the end of the file", 12, 100, ""},
        {"offset 0x80000000", 0x80000000u, 100, ""},
        {"offset whose sum wraps", 0xFFFFFFFFu, 100, ""},
    };
    // A one-byte window refills for every byte; the default one holds the whole file.
    for (const uint32_t window_size : {1u, kDefaultWindowSize}) {
        WindowedReader* reader = open_content(content, window_size);
        ASSERT_NE(reader, nullptr);
        for (const StringCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", window " << window_size);
            char* text = read_string(c.offset, c.max_length, reader);
            ASSERT_NE(text, nullptr);
            const size_t length = std::strlen(c.expected);
            EXPECT_EQ(std::strlen(text), length);
            EXPECT_EQ(std::memcmp(text, c.expected, length + 1), 0) << '"' << text << '"';
            std::free(text);
        }
        reader_close(reader);
    }
}

TEST_F(FieldReadersTest, EachStringIsANewBufferOfItsOwn)
{
    WindowedReader* reader = open_content(std::string("name\0", 5));
    ASSERT_NE(reader, nullptr);
    char* first = read_string(0, 100, reader);
    char* second = read_string(0, 100, reader);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    first[0] = 'X';
    EXPECT_STREQ(second, "name");
    std::free(first);
    std::free(second);
    reader_close(reader);
}

}  // namespace
