#include "io/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each held piece is a stream byte, its length in four bytes (host order) and its text.
constexpr size_t kPieceHead = 5;
constexpr char kPieceOut = 'o';
constexpr char kPieceErr = 'e';
// Room a piece's text gets before it is formatted; a longer one is formatted again.
constexpr size_t kFirstGuess = 256;

// The program's console: only the thread that walks the archive prints.
struct HeldOutput {
    bool holding;
    bool lost;
    bool watching;     // a broken pipe on standard output stops the printing, see console_watch_pipe
    bool broken;
    uint64_t broken_at;
    char* bytes;
    size_t length;     // held bytes, from the front
    size_t capacity;
    uint64_t base;     // position of bytes[0]
    uint64_t printed;  // position after the last byte printed or held
};

HeldOutput held = {false, false, false, false, 0, nullptr, 0, 0, 0, 0};

// Writes the piece at position at to stream (no text: flushes it); while watched, a write that
// meets a broken pipe marks the console broken there. A piece goes through the stream's printf,
// as it would have at once: Windows' C runtime buffers standard error for fwrite, not for printf.
void to_stream(FILE* stream, const char* text, size_t length, uint64_t at)
{
    const bool failed_before = std::ferror(stream) != 0;
    errno = 0;
    if (text != nullptr) {
        std::fprintf(stream, "%.*s", static_cast<int>(length), text);
    } else {
        std::fflush(stream);
    }
    if (held.watching && !failed_before && std::ferror(stream) != 0 && errno == EPIPE) {
        held.broken = true;
        held.broken_at = at;
    }
}

// Makes room for extra more bytes; false when the memory cannot be had.
bool reserve(size_t extra)
{
    if (held.capacity - held.length >= extra) {
        return true;
    }
    size_t capacity = held.capacity == 0 ? 64 * 1024 : held.capacity;
    while (capacity - held.length < extra) {
        capacity *= 2;
    }
    char* bytes = static_cast<char*>(std::realloc(held.bytes, capacity));
    if (bytes == nullptr) {
        return false;
    }
    held.bytes = bytes;
    held.capacity = capacity;
    return true;
}

// Holds the formatted text as one piece of stream.
void hold_piece(char stream, const char* format, va_list arguments)
{
    if (held.lost) {
        return;
    }
    va_list again;
    va_copy(again, arguments);
    const size_t start = held.length;
    bool kept = reserve(kPieceHead + kFirstGuess);
    int length = kept ? std::vsnprintf(held.bytes + start + kPieceHead, kFirstGuess, format, arguments) : -1;
    if (length >= 0 && static_cast<size_t>(length) >= kFirstGuess) {
        kept = reserve(kPieceHead + static_cast<size_t>(length) + 1);
        length = kept ? std::vsnprintf(held.bytes + start + kPieceHead, static_cast<size_t>(length) + 1, format,
                                       again)
                      : -1;
    }
    va_end(again);
    if (length < 0) {
        held.lost = true;
        return;
    }
    const uint32_t text = static_cast<uint32_t>(length);
    held.bytes[start] = stream;
    std::memcpy(held.bytes + start + 1, &text, sizeof text);
    held.length = start + kPieceHead + text;
    held.printed += kPieceHead + text;
}

// Prints the held pieces that lie wholly before position mark and takes them off the front.
void print_held(uint64_t mark)
{
    size_t at = 0;
    while (at < held.length && held.base + at + kPieceHead <= mark && !held.broken) {
        uint32_t text = 0;
        std::memcpy(&text, held.bytes + at + 1, sizeof text);
        const char* piece = held.bytes + at + kPieceHead;
        if (held.bytes[at] == kPieceErr) {
            to_stream(stdout, nullptr, 0, held.base + at);
            if (!held.broken) {
                to_stream(stderr, piece, text, held.base + at);
            }
        } else {
            to_stream(stdout, piece, text, held.base + at);
        }
        at += kPieceHead + text;
    }
    if (at == 0) {
        return;
    }
    std::memmove(held.bytes, held.bytes + at, held.length - at);
    held.length -= at;
    held.base += at;
}

}  // namespace

void console_print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (held.holding) {
        hold_piece(kPieceOut, format, arguments);
    } else {
        std::vprintf(format, arguments);
    }
    va_end(arguments);
}

void console_error(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (held.holding) {
        hold_piece(kPieceErr, format, arguments);
    } else {
        // A log taken with 2>&1 then shows every message where it happened.
        std::fflush(stdout);
        std::vfprintf(stderr, format, arguments);
    }
    va_end(arguments);
}

void console_hold()
{
    held.holding = true;
    held.lost = false;
    held.base = held.printed;
}

uint64_t console_mark()
{
    return held.printed;
}

void console_let_go(uint64_t mark)
{
    print_held(mark);
}

void console_drop(uint64_t mark)
{
    if (mark < held.base) {
        mark = held.base;
    }
    if (mark < held.base + held.length) {
        held.length = static_cast<size_t>(mark - held.base);
    }
    held.printed = held.base + held.length;
}

void console_release()
{
    print_held(held.printed);
    held.holding = false;
    std::free(held.bytes);
    held.bytes = nullptr;
    held.length = 0;
    held.capacity = 0;
    held.base = held.printed;
}

size_t console_held_bytes()
{
    return held.length;
}

bool console_hold_lost()
{
    return held.lost;
}

void console_watch_pipe(bool watch)
{
    held.watching = watch;
}

bool console_pipe_broken(uint64_t* at)
{
    *at = held.broken_at;
    return held.broken;
}
