// Random-access reading of the archive through one in-memory window of file bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/block_cache.h"
#include "io/int_bits.h"

// The open archive: a stream plus one window of consecutive file bytes.
struct WindowedReader {
    FILE* stream;             // the archive, opened "rb", unbuffered: the blocks are its buffer
    int32_t window_start;     // file offset of the window's first byte
    uint32_t window_valid;    // bytes at the front of the window that hold file data
    uint8_t* window;          // window_capacity bytes
    uint32_t window_capacity; // fixed when the reader is opened
    BlockCache blocks;        // the blocks of the file that refills are served from
};

// Marks a test that almost always holds, so that the compiler lays its code out in line.
#if defined(__GNUC__)
#define WAVSIFT_LIKELY(condition) __builtin_expect(static_cast<bool>(condition), 1)
#else
#define WAVSIFT_LIKELY(condition) (condition)
#endif

// Size of the window that reader_open gives.
constexpr uint32_t kDefaultWindowSize = 1024;

// Opens path with a window of kDefaultWindowSize bytes; null on failure.
WindowedReader* reader_open(const char* path);

// Opens path with a window of window_size bytes; null on failure or a size of 0.
WindowedReader* reader_open_window(const char* path, uint32_t window_size);

// Closes the stream and frees the window and the record.
void reader_close(WindowedReader* reader);

// Slow path of reader_read: refills the window as often as needed.
uint32_t reader_fill(uint8_t* dst, int32_t offset, uint32_t length, WindowedReader* reader);

// Copies up to length bytes at the absolute offset to dst; returns the count delivered.
inline uint32_t reader_read(uint8_t* dst, int32_t offset, uint32_t length, WindowedReader* reader)
{
    if (reader == nullptr || dst == nullptr || length == 0) {
        return 0;
    }
    // Fast path: every byte asked for is in the window.
    if (WAVSIFT_LIKELY(reader->window_start <= offset &&
                       static_cast<uint32_t>(offset) + length <=
                           static_cast<uint32_t>(reader->window_start) + reader->window_valid)) {
        std::memcpy(dst, reader->window + (offset - reader->window_start), length);
        return length;
    }
    return reader_fill(dst, offset, length, reader);
}

// The length bytes at the absolute offset where the window holds them all, in place (valid until
// the next read); null where it does not.
inline const uint8_t* reader_peek(const WindowedReader* reader, int32_t offset, uint32_t length)
{
    if (WAVSIFT_LIKELY(reader->window_start <= offset &&
                       static_cast<uint32_t>(offset) + length <=
                           static_cast<uint32_t>(reader->window_start) + reader->window_valid)) {
        return reader->window + (offset - reader->window_start);
    }
    return nullptr;
}

// Length of the file in bytes, or -1 when the C runtime cannot tell it.
int32_t reader_size(WindowedReader* reader);

// Converts an unsigned 32-bit position to the signed offset the reads take.
inline int32_t reader_offset(uint32_t position)
{
    return int32_from_bits(position);
}
