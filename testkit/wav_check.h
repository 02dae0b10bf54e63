// What every WAV file the tool writes must satisfy, checked from outside the tool: a 44-byte
// mono 16-bit PCM header, exactly the data it announces, and no more than the archive can give.
// Header-only, so that the fuzz target and the end-to-end tests share one definition.
#pragma once

#include <cstdint>
#include <cstring>

// Bytes of the header in front of the samples.
constexpr uint64_t kCheckWavHeaderSize = 44;
// Output bytes of one 8-byte ADPCM frame: 14 samples of 2 bytes.
constexpr uint64_t kCheckFrameOutputBytes = 28;

// Largest output file an archive of input_length bytes can give: every 8 input bytes make at most
// one frame, 28 bytes of samples, so 44 + 3.5 x the length.
inline uint64_t wav_size_bound(uint64_t input_length)
{
    return kCheckWavHeaderSize + input_length * 7 / 2;
}

// Little-endian 16-bit field of the header.
inline uint32_t wav_check_le16(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8);
}

// Little-endian 32-bit field of the header.
inline uint32_t wav_check_le32(const uint8_t* at)
{
    return wav_check_le16(at) | (wav_check_le16(at + 2) << 16);
}

// Null when the first header_bytes bytes of a file of file_size bytes make a sane header that
// announces exactly the rest of the file; otherwise what is wrong.
inline const char* wav_header_fault(const uint8_t* header, uint64_t header_bytes, uint64_t file_size)
{
    // Field positions of the header.
    constexpr size_t kRiffTag = 0, kRiffSize = 4, kWaveTag = 8, kFmtTag = 12, kFmtSize = 16;
    constexpr size_t kFormat = 20, kChannels = 22, kRate = 24, kByteRate = 28, kBlockAlign = 32;
    constexpr size_t kBits = 34, kDataTag = 36, kDataSize = 40;
    // Everything after the RIFF size field but the samples.
    constexpr uint64_t kRiffOverhead = 36;

    if (file_size < kCheckWavHeaderSize || header_bytes < kCheckWavHeaderSize) {
        return "shorter than a WAV header";
    }
    if (std::memcmp(header + kRiffTag, "RIFF", 4) != 0 || std::memcmp(header + kWaveTag, "WAVE", 4) != 0 ||
        std::memcmp(header + kFmtTag, "fmt ", 4) != 0 || std::memcmp(header + kDataTag, "data", 4) != 0) {
        return "header tags wrong";
    }
    if (wav_check_le32(header + kFmtSize) != 16 || wav_check_le16(header + kFormat) != 1 ||
        wav_check_le16(header + kChannels) != 1 || wav_check_le16(header + kBlockAlign) != 2 ||
        wav_check_le16(header + kBits) != 16) {
        return "not a mono 16-bit PCM header";
    }
    const uint32_t rate = wav_check_le32(header + kRate);
    if (wav_check_le32(header + kByteRate) != static_cast<uint32_t>(rate * 2u)) {
        return "byte rate is not twice the sample rate";
    }
    const uint64_t data_size = file_size - kCheckWavHeaderSize;
    if (wav_check_le32(header + kDataSize) != data_size) {
        return "data size differs from the bytes after the header";
    }
    if (wav_check_le32(header + kRiffSize) != data_size + kRiffOverhead) {
        return "RIFF size differs from the file's size";
    }
    if (data_size % kCheckFrameOutputBytes != 0) {
        return "data is not whole frames of 14 samples";
    }
    return nullptr;
}
