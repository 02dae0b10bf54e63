// A growable byte buffer with big-endian writers at absolute offsets, for building test files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of a file under construction; writes past the end grow it with zeros.
struct ByteImage {
    std::vector<uint8_t> bytes;
};

// Makes the image at least size bytes long.
void image_reserve(ByteImage* image, uint32_t size);

// Current length of the image.
uint32_t image_size(const ByteImage& image);

// Appends size zero bytes, first padding to a multiple of align; returns where they start.
uint32_t image_append(ByteImage* image, uint32_t size, uint32_t align = 4);

// Writes one byte at an absolute offset.
void put_u8(ByteImage* image, uint32_t at, uint8_t value);

// Writes a big-endian 16-bit value at an absolute offset.
void put_be16(ByteImage* image, uint32_t at, uint16_t value);

// Writes a big-endian 32-bit value at an absolute offset.
void put_be32(ByteImage* image, uint32_t at, uint32_t value);

// Writes raw bytes at an absolute offset.
void put_bytes(ByteImage* image, uint32_t at, const void* data, uint32_t size);

// Writes a 4-character tag at an absolute offset.
void put_tag(ByteImage* image, uint32_t at, const char* tag);

// Writes text and its terminating NUL at an absolute offset.
void put_text(ByteImage* image, uint32_t at, const std::string& text);

// Appends raw bytes (aligned to align) and returns where they start.
uint32_t append_bytes(ByteImage* image, const std::vector<uint8_t>& data, uint32_t align = 4);

// Reads back the big-endian 32-bit value at an absolute offset.
uint32_t get_be32(const ByteImage& image, uint32_t at);

// Writes the image to path; false on failure.
bool save_image(const ByteImage& image, const std::string& path);
