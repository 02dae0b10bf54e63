// The fuzz target's scratch area, on a RAM disk where there is one: the input file, the
// directory the tool runs in, and the checks of what a run left there.
//
//   root/input.brsar     the archive under test
//   root/cage/work       the tool's current directory while it runs
//
// root must hold only input.brsar and cage, and cage only work: anything else was written
// outside the tool's current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Paths of one scratch area; fixed once made.
struct ScratchArea {
    std::string root;   // a fresh directory of its own
    std::string input;  // root/input.brsar
    std::string cage;   // root/cage
    std::string work;   // root/cage/work, made the current directory
};

// Makes a fresh area below base (/dev/shm, say); false on failure.
bool scratch_create(const char* base, ScratchArea* area);

// Replaces the input file's content with size bytes at data; false on failure.
bool scratch_write_input(const ScratchArea& area, const uint8_t* data, size_t size);

// Empty when nothing was made outside work and the current directory is work; otherwise what is wrong.
std::string scratch_escape_fault(const ScratchArea& area);

// Empty when work holds only PLAYER/GROUP directories and WAV files in them, each consistent with
// its header and no larger than an archive of input_length bytes can give; otherwise what is wrong.
std::string scratch_output_fault(const ScratchArea& area, uint64_t input_length);

// Everything below work, path by path, each file with its bytes: two runs left the same when
// their listings are equal.
std::string scratch_work_listing(const ScratchArea& area);

// Removes everything below work; false when something could not be removed.
bool scratch_empty_work(const ScratchArea& area);

// Removes the whole area; the current directory is left to the caller.
void scratch_remove(const ScratchArea& area);
