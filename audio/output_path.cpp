#include "audio/output_path.h"

#include <cstring>

#if defined(__EMSCRIPTEN__)
#include "audio/utf8_names.h"
#endif

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Stands in for every character that cannot be part of a component.
constexpr char kReplacement = '_';

// A character that would split the name or leave the component.
bool is_separator_like(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

// Empty names and names of dots only ("." and "..") name no new file.
bool is_dots_only(const char* name)
{
    for (const char* p = name; *p != 0; ++p) {
        if (*p != '.') {
            return false;
        }
    }
    return true;
}

#if defined(_WIN32)
// Bytes 1 to 31 are control characters, which Windows refuses in file names.
constexpr unsigned char kLastControlByte = 31;
// Windows file names: the device names, and those that take one digit from 1 to 9.
constexpr size_t kDeviceNameLength = 3;
constexpr const char* kDeviceNames[] = {"CON", "PRN", "AUX", "NUL"};
constexpr const char* kNumberedDeviceNames[] = {"COM", "LPT"};

// A character that Windows refuses in a file name, besides the separators.
bool is_reserved_on_windows(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    return (byte >= 1 && byte <= kLastControlByte) || c == '<' || c == '>' || c == '"' || c == '|' ||
           c == '?' || c == '*';
}

// Windows drops a trailing dot or space from a file name.
bool is_dropped_at_end_on_windows(char c)
{
    return c == '.' || c == ' ';
}

// The first length bytes of text equal word (upper case) in any case.
bool equals_ignoring_case(const char* text, const char* word, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// Whether Windows takes a component named name for a device: the part before its first dot,
// less trailing spaces (which Windows ignores there too), is a device name.
bool is_device_name(const char* name)
{
    size_t stem = std::strcspn(name, ".");
    while (stem > 0 && name[stem - 1] == ' ') {
        --stem;
    }
    if (stem == kDeviceNameLength) {
        for (const char* device : kDeviceNames) {
            if (equals_ignoring_case(name, device, kDeviceNameLength)) {
                return true;
            }
        }
        return false;
    }
    if (stem == kDeviceNameLength + 1 && name[kDeviceNameLength] >= '1' && name[kDeviceNameLength] <= '9') {
        for (const char* device : kNumberedDeviceNames) {
            if (equals_ignoring_case(name, device, kDeviceNameLength)) {
                return true;
            }
        }
    }
    return false;
}
#endif

}  // namespace

#if defined(_WIN32)
char path_separator()
{
    return '\\';
}

bool make_directory(const char* path)
{
    return _mkdir(path) == 0;
}

void remove_directory(const char* path)
{
    _rmdir(path);
}

FILE* create_new_file(const char* path)
{
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
        _unlink(path);
    }
    return file;
}

// Besides the separators, Windows needs the characters it refuses replaced, a device name
// moved off the device ("CON" becomes "_CON"), and a trailing dot or space kept from being
// dropped.
size_t path_component_length(const char* name)
{
    if (is_dots_only(name)) {
        return 1;
    }
    return std::strlen(name) + (is_device_name(name) ? 1 : 0);
}

char* put_path_component(char* dst, const char* name)
{
    if (is_dots_only(name)) {
        *dst++ = kReplacement;
        return dst;
    }
    if (is_device_name(name)) {
        *dst++ = kReplacement;
    }
    for (const char* p = name; *p != 0; ++p) {
        const bool replaced = is_separator_like(*p) || is_reserved_on_windows(*p) ||
                              (p[1] == 0 && is_dropped_at_end_on_windows(*p));
        *dst++ = replaced ? kReplacement : *p;
    }
    return dst;
}
#else
char path_separator()
{
    return '/';
}

bool make_directory(const char* path)
{
    return mkdir(path, 0777) == 0;
}

void remove_directory(const char* path)
{
    rmdir(path);
}

FILE* create_new_file(const char* path)
{
    // The mode fopen gives a new file: 0666 less the umask.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(path);
    }
    return file;
}

size_t path_component_length(const char* name)
{
    return is_dots_only(name) ? 1 : std::strlen(name);
}

char* put_path_component(char* dst, const char* name)
{
    if (is_dots_only(name)) {
        *dst++ = kReplacement;
        return dst;
    }
#if defined(__EMSCRIPTEN__)
    char* const start = dst;
#endif
    for (const char* p = name; *p != 0; ++p) {
        *dst++ = is_separator_like(*p) ? kReplacement : *p;
    }
#if defined(__EMSCRIPTEN__)
    // The browser's file system holds names as Unicode: bytes outside valid UTF-8 become '_'.
    // The rule keeps the length, and the separators it follows are ASCII, which no sequence holds.
    mend_utf8(start, static_cast<size_t>(dst - start));
#endif
    return dst;
}
#endif
