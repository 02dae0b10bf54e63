#include "audio/output_path.h"

#include <cstring>

#if defined(_WIN32)
#include <direct.h>
#else
#include <sys/stat.h>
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

}  // namespace

#if defined(_WIN32)
char path_separator()
{
    return '\\';
}

void make_directory(const char* path)
{
    _mkdir(path);
}
#else
char path_separator()
{
    return '/';
}

void make_directory(const char* path)
{
    mkdir(path, 0777);
}
#endif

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
    for (const char* p = name; *p != 0; ++p) {
        *dst++ = is_separator_like(*p) ? kReplacement : *p;
    }
    return dst;
}
