// Big-endian field readers and the string reader, on top of the windowed reader.
#pragma once

#include <cstdint>

#include "io/int_bits.h"
#include "io/windowed_reader.h"

// Big-endian 16-bit value of two bytes in memory, taken as signed.
inline int32_t be16_from_bytes(const uint8_t* bytes)
{
    return static_cast<int16_t>(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
}

// Big-endian 32-bit value of four bytes in memory, taken as signed.
inline int32_t be32_from_bytes(const uint8_t* bytes)
{
    const uint32_t value = (static_cast<uint32_t>(bytes[0]) << 24) |
                           (static_cast<uint32_t>(bytes[1]) << 16) |
                           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
    return int32_from_bits(value);
}

// The byte at offset as a signed 8-bit value, or -1 when it cannot be read.
inline int32_t read_byte(int32_t offset, WindowedReader* reader)
{
    uint8_t byte;
    if (reader_read(&byte, offset, 1, reader) != 1) {
        return -1;
    }
    return static_cast<int8_t>(byte);
}

// The big-endian 16-bit field at offset, signed, or -1 when it cannot be read.
int32_t read_be16(int32_t offset, WindowedReader* reader);

// The big-endian 32-bit field at offset, signed, or -1 when it cannot be read.
int32_t read_be32(int32_t offset, WindowedReader* reader);

// A new string of the bytes at offset up to a NUL, max_length or the end of the file; null when out of memory.
char* read_string(uint32_t offset, uint32_t max_length, WindowedReader* reader);

// read_be32 at an unsigned 32-bit position, as the archive's offset sums give them.
inline int32_t read_be32_at(uint32_t position, WindowedReader* reader)
{
    return read_be32(reader_offset(position), reader);
}
