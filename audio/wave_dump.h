// One wave sound of the archive, from its RWSD file to PLAYER/GROUP/SOUND.wav: the file's facts
// found, its directories made, and the file written, in one call or step by step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "audio/dsp_decoder.h"
#include "audio/wav_header.h"
#include "audio/wave_file.h"
#include "io/windowed_reader.h"

// 16-bit values in the block each WAV file is written from: 512 KiB, so that most files go in
// one or two writes (against 64 KiB, 10,900 fewer writes and about 3% less time on the 256 MiB
// bench archive).
constexpr size_t kWaveOutputBlockValues = 1 << 18;

// What find_wave_file found: a sound passed over (with its note), a failure (with its message,
// or none for an unreadable tag), or a wave whose file is to be written.
enum WaveLookup : int {
    kWavePassedOver = 0,
    kWaveFailed = 1,
    kWaveFound = 2,
};

// The facts of one wave's file: where it goes and what making its bytes takes.
struct WaveFileFacts {
    char* path;                     // PLAYER/GROUP/SOUND.wav; owned, see release_wave_file_facts
    size_t player_end;              // length of the player directory's part of path
    size_t group_end;               // length of the group directory's part of path
    uint8_t header[kWavHeaderSize];
    uint32_t first_frame;
    int32_t sample_count;
    int16_t coefficients[kCoefficientCount];
    bool made_player_directory;     // set by make_wave_directories
    bool made_group_directory;
};

// Writes the wave sound (group_name null: NOGROUPNAME) or passes it over (0), or fails (1).
int dump_wave_sound(const char* sound_name, const char* group_name, const char* player_name,
                    uint32_t rwsd_offset, uint32_t wave_data_offset, int32_t subfile_index,
                    WindowedReader* reader);

// Checks the wave sound as dump_wave_sound does, with the same notes and messages, and fills
// facts when its file is to be written (kWaveFound); nothing is made on disk.
int find_wave_file(const char* sound_name, const char* group_name, const char* player_name, uint32_t rwsd_offset,
                   uint32_t wave_data_offset, int32_t subfile_index, WindowedReader* reader, WaveFileFacts* facts);

// Makes PLAYER, then PLAYER/GROUP, and notes which of them this call made.
void make_wave_directories(WaveFileFacts* facts);

// Removes the directories that make_wave_directories made (once they are empty), group first.
void remove_wave_directories(WaveFileFacts* facts);

// Writes the file at its path, replacing one of that name: 0, or 1 after its message.
int write_wave_file(const WaveFileFacts* facts, WindowedReader* reader);

// Writes wave to out a block at a time through block (capacity 16-bit values); false when a
// write fell short.
bool write_wave_blocks(FILE* out, WaveFile* wave, int16_t* block, size_t capacity, WindowedReader* reader);

// Frees the path of facts.
void release_wave_file_facts(WaveFileFacts* facts);
