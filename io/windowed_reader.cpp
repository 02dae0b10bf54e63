#include "io/windowed_reader.h"

#include <cstdlib>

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
    reader->stream = stream;
    reader->window_capacity = window_size;
    reader->window = window;
    return reader;
}

void reader_close(WindowedReader* reader)
{
    std::fclose(reader->stream);
    std::free(reader->window);
    std::free(reader);
}

namespace {

// True when the stream stands at offset already, with neither end of file nor an error noted:
// a seek there would change nothing, and the C runtime's seek may still ask the system. A
// negative offset never stands (ftell's -1 means it cannot tell), so its seek still fails.
bool stream_stands_at(FILE* stream, int32_t offset)
{
    return offset >= 0 && std::feof(stream) == 0 && std::ferror(stream) == 0 && std::ftell(stream) == offset;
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
        // Positioned at offset: by the seek, or already (a refill that goes on where the last one
        // ended, with nothing between that moved the stream).
        if (!stream_stands_at(reader->stream, offset) && std::fseek(reader->stream, offset, SEEK_SET) != 0) {
            return delivered;
        }
        reader->window_start = offset;
        const uint32_t piece = length < reader->window_capacity ? length : reader->window_capacity;
        // Always a whole window, so that the reads that follow are served from memory.
        const size_t got = std::fread(reader->window, 1, reader->window_capacity, reader->stream);
        reader->window_valid = static_cast<uint32_t>(got);
        if (got < piece) {
            std::memcpy(dst, reader->window, got);
            return delivered + static_cast<uint32_t>(got);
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
    std::fseek(reader->stream, 0, SEEK_END);
    return static_cast<int32_t>(std::ftell(reader->stream));
}
