// The platform's side of the output files: separators, directory creation, path components.
#pragma once

#include <cstddef>
#include <cstdio>

// The directory separator of output paths: '\\' on Windows, '/' elsewhere.
char path_separator();

// Makes one directory; true when it was made. Failure (it exists already, say) is left to the
// file's open to show.
bool make_directory(const char* path);

// Removes an empty directory that make_directory made.
void remove_directory(const char* path);

// Creates path as a new, empty file opened for binary writing, as fopen's "wb" would, but only
// when nothing of that name is there yet (not even a dangling link); null otherwise.
FILE* create_new_file(const char* path);

// Length of name once made into exactly one path component.
size_t path_component_length(const char* name);

// Writes name as one path component at dst (path_component_length bytes, no NUL); returns dst's end.
char* put_path_component(char* dst, const char* name);
