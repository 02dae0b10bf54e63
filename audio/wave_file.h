// The WAV file of one wave, made a block at a time: its 44-byte header, then its samples, decoded
// frame by frame into 16-bit little-endian values. The tool writes each block to the file as it
// is filled; the web page's makers fill the same blocks to make a file again when it is wanted,
// so that the bytes cannot differ.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/dsp_decoder.h"
#include "audio/wav_header.h"
#include "io/windowed_reader.h"

// A wave's file on its way: the header, where the frames start, how many samples they give,
// the coefficients, the frames decoded so far and the two samples the next frame goes on from.
struct WaveFile {
    uint8_t header[kWavHeaderSize];
    uint32_t first_frame;
    int32_t sample_count;
    int16_t coefficients[kCoefficientCount];
    int32_t next_frame;  // -1 until the header is out
    int32_t hist1;
    int32_t hist2;
};

// The fewest 16-bit values a block may hold: the header and one frame.
constexpr size_t kWaveFileLeastBlock = kWavHeaderSize / 2 + kSamplesPerFrame;

// Starts the file of header and sample_count samples (a whole number of frames, 0 or more)
// decoded from first_frame on with coefficients.
void wave_file_start(WaveFile* file, const uint8_t* header, uint32_t first_frame, int32_t sample_count,
                     const int16_t* coefficients);

// Fills block, of capacity 16-bit values (at least kWaveFileLeastBlock), with the file's next
// bytes: the header first, then as many whole frames as fit. The count of values filled; 0 once
// the file is whole.
size_t wave_file_fill(WaveFile* file, int16_t* block, size_t capacity, WindowedReader* reader);
