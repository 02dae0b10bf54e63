/*
 * Builds a file in memory as one vector of bytes, addressed by absolute offset. Each put function
 * first goes through image_reserve, which only lengthens the vector, so fields can be written in
 * any order and the gaps between them read as zero. The append functions return the offset they
 * chose, for the caller to write into or refer to, and save_image writes the whole vector out.
 */
#include "testkit/byte_image.h"

#include <cstdio>
#include <cstring>

void image_reserve(ByteImage* image, uint32_t size)
{
    if (image->bytes.size() < size) {
        image->bytes.resize(size, 0);
    }
}

uint32_t image_size(const ByteImage& image)
{
    return static_cast<uint32_t>(image.bytes.size());
}

uint32_t image_append(ByteImage* image, uint32_t size, uint32_t align)
{
    uint32_t at = image_size(*image);
    if (align > 1) {
        // Rounds up to the next multiple: with align 4, a length of 5 gives (5 + 3) / 4 * 4 = 8,
        // while 8 stays 8.
        at = (at + align - 1) / align * align;
    }
    image_reserve(image, at + size);
    return at;
}

void put_u8(ByteImage* image, uint32_t at, uint8_t value)
{
    image_reserve(image, at + 1);
    image->bytes[at] = value;
}

void put_be16(ByteImage* image, uint32_t at, uint16_t value)
{
    image_reserve(image, at + 2);
    image->bytes[at] = static_cast<uint8_t>(value >> 8);
    image->bytes[at + 1] = static_cast<uint8_t>(value);
}

void put_be32(ByteImage* image, uint32_t at, uint32_t value)
{
    image_reserve(image, at + 4);
    for (int i = 0; i < 4; ++i) {
        image->bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

void put_bytes(ByteImage* image, uint32_t at, const void* data, uint32_t size)
{
    image_reserve(image, at + size);
    // An empty vector may hand over a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (size != 0) {
        std::memcpy(image->bytes.data() + at, data, size);
    }
}

void put_tag(ByteImage* image, uint32_t at, const char* tag)
{
    put_bytes(image, at, tag, 4);
}

void put_text(ByteImage* image, uint32_t at, const std::string& text)
{
    put_bytes(image, at, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

uint32_t append_bytes(ByteImage* image, const std::vector<uint8_t>& data, uint32_t align)
{
    const uint32_t at = image_append(image, static_cast<uint32_t>(data.size()), align);
    put_bytes(image, at, data.data(), static_cast<uint32_t>(data.size()));
    return at;
}

uint32_t get_be32(const ByteImage& image, uint32_t at)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // Bytes past the end count as zero, so a read there neither fails nor grows the image.
        value = (value << 8) | (at + i < image.bytes.size() ? image.bytes[at + i] : 0);
    }
    return value;
}

bool save_image(const ByteImage& image, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = image.bytes.empty() ||
                         std::fwrite(image.bytes.data(), 1, image.bytes.size(), out) == image.bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also reports errors from flushing buffered data.
    return std::fclose(out) == 0 && written;
}
