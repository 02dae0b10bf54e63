// Error messages on standard error, kept in order with the report on standard output.
#pragma once

#if defined(__GNUC__)
#define WAVSIFT_PRINTF_FORMAT(a, b) __attribute__((format(printf, a, b)))
#else
#define WAVSIFT_PRINTF_FORMAT(a, b)
#endif

// Flushes standard output, then prints the formatted message on standard error.
void console_error(const char* format, ...) WAVSIFT_PRINTF_FORMAT(1, 2);
