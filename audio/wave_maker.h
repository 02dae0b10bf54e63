// The web page's makers: workers that keep the picked archive open and make a sound's WAV file
// when the page wants it (to play, draw, save or zip it), from the facts the walk handed over,
// with the tool's own reader and decoder. Only the web build has them; the tool does not use them.
#pragma once

#include <cstdint>

#include "audio/wave_file.h"
#include "io/windowed_reader.h"

extern "C" {
// Opens the archive at path to make files from; null when it cannot be opened.
WindowedReader* wavsift_web_maker_open(const char* path);
// Closes an archive opened to make files from (another is picked).
void wavsift_web_maker_close(WindowedReader* reader);
// A wave's file as the tool writes it: the header of sample_count samples at sample_rate, then
// the frames from first_frame on, decoded with the 16 coefficients; null when out of memory.
WaveFile* wavsift_web_wave_new(uint32_t first_frame, int32_t sample_count, int32_t sample_rate,
                               const int16_t* coefficients);
// Fills block with the file's next bytes, as wave_file_fill does; the count of 16-bit values.
uint32_t wavsift_web_wave_fill(WaveFile* file, int16_t* block, uint32_t capacity, WindowedReader* reader);
// Lets go of a file made or given up.
void wavsift_web_wave_free(WaveFile* file);
// Memory of bytes bytes for the worker's side of making (a block, the coefficients, a path), or null.
void* wavsift_web_alloc(uint32_t bytes);
// Lets go of memory from wavsift_web_alloc.
void wavsift_web_free(void* memory);
}
