// The list of waves that the bench generator writes next to each archive and the floor
// program reads: where each wave's frames lie and which file it must become.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/dsp_decoder.h"

// One mono GC ADPCM wave of a bench archive.
struct ListedWave {
    uint32_t first_frame;                     // absolute offset of frame 0 in the archive
    int32_t frame_count;                      // whole 8-byte frames, kSamplesPerFrame samples each
    int32_t sample_rate;
    int16_t coefficients[kCoefficientCount];
    std::string player, group, sound;         // the output is player/group/sound.wav
};

// Writes one wave as one line of the list.
void write_listed_wave(FILE* list, const ListedWave& wave);

// Reads the next line of the list into wave; false at the end or on a malformed line.
bool read_listed_wave(FILE* list, ListedWave* wave);
