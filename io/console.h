// The report on standard output and the error messages on standard error, kept in order. While
// output is held back, both go into memory in the order printed, each piece marked with its
// stream, and come out in that order when let go; held output can also be dropped unseen.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define WAVSIFT_PRINTF_FORMAT(a, b) __attribute__((format(printf, a, b)))
#else
#define WAVSIFT_PRINTF_FORMAT(a, b)
#endif

// Prints the formatted report text on standard output, or holds it back.
void console_print(const char* format, ...) WAVSIFT_PRINTF_FORMAT(1, 2);

// Flushes standard output, then prints the formatted message on standard error; or holds it back.
void console_error(const char* format, ...) WAVSIFT_PRINTF_FORMAT(1, 2);

// From now on, output is held back until let go.
void console_hold();

// The position after everything printed so far, held or not: a place to let go up to or drop from.
uint64_t console_mark();

// Prints the held output that came before position mark.
void console_let_go(uint64_t mark);

// Drops, unprinted, the held output from position mark on.
void console_drop(uint64_t mark);

// Prints everything held and stops holding output back.
void console_release();

// Bytes held back now.
size_t console_held_bytes();

// True once held output could not be kept (out of memory): what was printed from then on is lost.
bool console_hold_lost();

// While watch is true, held output that meets a broken pipe on standard output or error (with
// SIGPIPE ignored, a write fails with EPIPE) is not printed any further, and the console is broken.
void console_watch_pipe(bool watch);

// True once the console is broken; *at is then the position of the piece whose printing broke it.
bool console_pipe_broken(uint64_t* at);
