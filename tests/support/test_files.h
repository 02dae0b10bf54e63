// Scratch directories and file helpers for tests.
#pragma once

#include <string>
#include <vector>

// One entry below a directory: its path relative to the directory, and what it is.
struct TreeEntry {
    std::string path;   // with '/' between components
    bool directory;
    long long size;     // bytes, 0 for directories
    bool operator==(const TreeEntry& other) const
    {
        return path == other.path && directory == other.directory && size == other.size;
    }
};

// Makes a new empty directory under the system's temporary directory.
std::string make_temp_dir(const std::string& label);

// Removes a directory and everything below it.
void remove_tree(const std::string& path);

// Everything below dir, sorted by path.
std::vector<TreeEntry> list_tree(const std::string& dir);

// A tree as readable lines: "DIR/" for a directory, "FILE SIZE" for a file.
std::vector<std::string> described(const std::vector<TreeEntry>& tree);

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

// Writes content to path; false on failure.
bool write_file(const std::string& path, const std::string& content);

// True when path exists.
bool path_exists(const std::string& path);

// dir joined with name by '/'.
std::string join_path(const std::string& dir, const std::string& name);
