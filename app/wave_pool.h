// The threads that write the WAV files while the walk goes on. The walk hands each wave's file to
// the pool once its directories are made; worker threads, each with its own reader of the
// archive, decode and write the files at once, and the walk lets the report out only as far as
// the files before it are whole. A file is written under its own name, created new, so nothing
// of the same name can be there before it is whole; a file whose name is taken already is
// written by the walk itself once every file before it is done. When a write fails, what the
// files after the last one done in order made is undone and the walk goes back to write one file
// at a time from there, so that the run ends where and as writing them in order would.
#pragma once

#include <cstdint>

#include "audio/wave_dump.h"
#include "io/windowed_reader.h"

// The pool: its threads, its jobs and where the walk stands.
struct WavePool;

// What the pool tells the walk, besides 0 (go on) and 1 (this sound failed, with its message).
enum WavePoolOutcome : int {
    kPoolGoOn = 0,
    kPoolRewind = 2,   // an earlier file failed: go back to wave_pool_rewind_sound, one file at a time
    kPoolStopped = 3,  // an earlier file failed to be written: its messages are out, the walk ends with 1
};

// Threads for a run: the machine's cores (as many as this process may use), at most 8; 1 when
// threads cannot be had, and every file is then written by the walk as it comes.
int wave_pool_threads();

// A pool of threads - 1 workers (started when the first file comes), each reading the archive at
// archive_path anew, beside the walk's reader; null when out of memory.
WavePool* wave_pool_create(WindowedReader* reader, const char* archive_path, int threads);

// Stops the workers and frees the pool; every job is settled by then.
void wave_pool_destroy(WavePool* pool);

// The walk is at sound entry index: what is printed from here on belongs to it. Output is held
// back from the first call on.
void wave_pool_sound_begins(WavePool* pool, uint32_t index);

// Takes the file of the sound being visited, its directories made, and the facts with it (the
// path is the pool's now): kPoolGoOn when taken or written, 1 when the walk's own write of it
// failed (with its message), or an outcome of an earlier file.
int wave_pool_take(WavePool* pool, WaveFileFacts* facts, const char* sound_name);

// Lets out the output that the files done in order allow: kPoolGoOn, or an outcome of a failed file.
int wave_pool_poll(WavePool* pool);

// Waits for every file taken and lets out all output it may: kPoolGoOn, or the outcome of the
// first file that failed.
int wave_pool_settle(WavePool* pool);

// Lets out everything held once the walk is over and every file settled.
void wave_pool_finish(WavePool* pool);

// After kPoolRewind: the sound to go back to. Everything from it on has been undone (files,
// directories and output), and the workers have stopped.
uint32_t wave_pool_rewind_sound(const WavePool* pool);
