#include "io/console.h"

#include <cstdarg>
#include <cstdio>

void console_error(const char* format, ...)
{
    // A log taken with 2>&1 then shows every message where it happened.
    std::fflush(stdout);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}
