// The platform's side of the output files: separators, directory creation, path components.
#pragma once

#include <cstddef>

// The directory separator of output paths: '\\' on Windows, '/' elsewhere.
char path_separator();

// Makes one directory; failure (it exists already, say) is left to the file's open to show.
void make_directory(const char* path);

// Length of name once made into exactly one path component.
size_t path_component_length(const char* name);

// Writes name as one path component at dst (path_component_length bytes, no NUL); returns dst's end.
char* put_path_component(char* dst, const char* name);
