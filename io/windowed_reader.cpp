#include "io/windowed_reader.h"

#include <cstdlib>

#include <sys/stat.h>
#include <sys/types.h>

WindowedReader* reader_open(const char* path)
{
    return reader_open_window(path, kDefaultWindowSize);
}

WindowedReader* reader_open_window(const char* path, uint32_t window_size)
{
    // A window of no bytes could never deliver one.
    if (window_size == 0) {
        return nullptr;
    }
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        return nullptr;
    }
    // The blocks are the stream's buffer: one read of a block is one read of the system.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    uint8_t* window = static_cast<uint8_t*>(std::calloc(window_size, 1));
    if (window == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    WindowedReader* reader = static_cast<WindowedReader*>(std::calloc(1, sizeof(WindowedReader)));
    if (reader == nullptr) {
        std::fclose(stream);
        std::free(window);
        return nullptr;
    }
    if (!block_cache_open(&reader->blocks)) {
        std::fclose(stream);
        std::free(window);
        std::free(reader);
        return nullptr;
    }
    reader->stream = stream;
    reader->window_capacity = window_size;
    reader->window = window;
    return reader;
}

void reader_close(WindowedReader* reader)
{
    std::fclose(reader->stream);
    std::free(reader->window);
    block_cache_close(&reader->blocks);
    std::free(reader);
}

namespace {

// The length of the regular file under stream, from its status; false for anything else.
bool regular_file_length(FILE* stream, int64_t* length)
{
#if defined(_WIN32)
    struct _stat64 status;
    if (_fstat64(_fileno(stream), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        return false;
    }
#else
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
#endif
    *length = static_cast<int64_t>(status.st_size);
    return true;
}

}  // namespace

uint32_t reader_fill(uint8_t* dst, int32_t offset, uint32_t length, WindowedReader* reader)
{
    uint32_t delivered = 0;
    const uint32_t window_end = static_cast<uint32_t>(reader->window_start) + reader->window_valid;

    // The request starts inside the window and runs past its end: take the tail first.
    if (reader->window_start <= offset && static_cast<uint32_t>(offset) < window_end) {
        const uint32_t tail = window_end - static_cast<uint32_t>(offset);
        std::memcpy(dst, reader->window + (offset - reader->window_start), tail);
        delivered += tail;
        dst += tail;
        offset = reader_offset(static_cast<uint32_t>(offset) + tail);
        length -= tail;
    }

    while (length != 0) {
        reader->window_valid = 0;
        // Always a whole window from offset on, so that the reads that follow are served from
        // memory: what a seek there and a read would give, from the blocks. A seek that fails
        // (offsets of 0x80000000 and above are negative) leaves the window empty where it was.
        uint32_t got = 0;
        if (!block_cache_read(reader->window, offset, reader->window_capacity, reader->stream, &reader->blocks,
                              &got)) {
            return delivered;
        }
        reader->window_start = offset;
        const uint32_t piece = length < reader->window_capacity ? length : reader->window_capacity;
        reader->window_valid = got;
        if (got < piece) {
            std::memcpy(dst, reader->window, got);
            return delivered + got;
        }
        std::memcpy(dst, reader->window, piece);
        delivered += piece;
        dst += piece;
        offset = reader_offset(static_cast<uint32_t>(offset) + piece);
        length -= piece;
    }
    return delivered;
}

int32_t reader_size(WindowedReader* reader)
{
    // A regular file's status gives its length as it is now, without a seek: its low 32 bits,
    // as a 64-bit tell cut to 32 bits gives them.
    int64_t length = 0;
    if (regular_file_length(reader->stream, &length)) {
        return int32_from_bits(static_cast<uint32_t>(length));
    }
    // Anything else (a device, say) may not tell its length in its status: asked as ever.
    std::fseek(reader->stream, 0, SEEK_END);
    return static_cast<int32_t>(std::ftell(reader->stream));
}
