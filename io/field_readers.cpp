#include "io/field_readers.h"

#include <cstdlib>

int32_t read_be16(int32_t offset, WindowedReader* reader)
{
    uint8_t bytes[2];
    if (reader_read(bytes, offset, 2, reader) != 2) {
        return -1;
    }
    return be16_from_bytes(bytes);
}

int32_t read_be32(int32_t offset, WindowedReader* reader)
{
    uint8_t bytes[4];
    if (reader_read(bytes, offset, 4, reader) != 4) {
        return -1;
    }
    return be32_from_bytes(bytes);
}

char* read_string(uint32_t offset, uint32_t max_length, WindowedReader* reader)
{
    const uint32_t file_length = static_cast<uint32_t>(reader_size(reader));

    uint32_t count = 0;
    while (count < max_length && offset + count < file_length &&
           (read_byte(reader_offset(offset + count), reader) & 0xFF) != 0) {
        ++count;
    }

    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
    if (text == nullptr) {
        return nullptr;
    }
    // The copy is bounded by the count as well, so a file that changed between the two
    // passes can never make it write past the buffer.
    for (uint32_t position = 0; position < count; ++position) {
        const char byte = static_cast<char>(read_byte(reader_offset(offset + position), reader) & 0xFF);
        text[position] = byte;
        if (byte == 0) {
            break;
        }
    }
    text[count] = 0;
    return text;
}
