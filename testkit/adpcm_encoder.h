// GC ADPCM encoder for test material: 16-bit PCM to 8-byte frames and a coefficient table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/dsp_decoder.h"

// One encoded wave: the bytes an archive holds plus what the decoder will give back.
struct AdpcmWave {
    int16_t coefficients[kCoefficientCount]; // eight (c1, c2) pairs, 2048 = 1.0
    std::vector<uint8_t> frames;             // kBytesPerFrame bytes per frame
    int32_t sample_count;                    // kSamplesPerFrame per frame, zero padding included
    std::vector<int16_t> decoded;            // the decoder's output for frames, sample_count values
};

// Fits eight stable prediction pairs to count samples of pcm into coefficients; pair 0 is (0, 0).
void adpcm_fit_coefficients(const int16_t* pcm, size_t count, int16_t* coefficients);

// Encodes count samples of pcm, zero-padded to whole frames, with the given coefficient table.
AdpcmWave adpcm_encode_with(const int16_t* pcm, size_t count, const int16_t* coefficients);

// Encodes count samples of pcm, zero-padded to whole frames, with coefficients fitted to it.
AdpcmWave adpcm_encode(const int16_t* pcm, size_t count);

// Encodes pcm, zero-padded to whole frames, with coefficients fitted to it.
AdpcmWave adpcm_encode(const std::vector<int16_t>& pcm);
