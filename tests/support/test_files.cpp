/*
 * Gives the tests their temporary directories, tree listings and small file operations. A test
 * makes a directory, lets the tool write there, compares the listing or the file contents, and
 * removes the tree at the end. Listed paths are relative, sorted and joined by '/', so one
 * expectation serves every platform. Cleanup ignores errors, while failing to find a free
 * directory name ends the process.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A relative path as the C runtime's narrow file functions name it, with '/' between
// components: on Windows in the ANSI code page that fopen uses, elsewhere as it is.
std::string narrow_path(const fs::path& path)
{
#if defined(_WIN32)
    std::wstring wide = path.wstring();
    for (wchar_t& c : wide) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    // The first call only measures. The length passed in is explicit, so no terminator is counted;
    // a result of 0, for an empty path or a failed conversion, yields an empty string.
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), &narrow[0], length, nullptr,
                            nullptr);
    }
    return narrow;
#else
    return path.generic_string();
#endif
}

// This process's id: test processes run side by side, and without it they would all try the
// same sequence of directory names.
unsigned process_id()
{
#if defined(_WIN32)
    return static_cast<unsigned>(GetCurrentProcessId());
#else
    return static_cast<unsigned>(getpid());
#endif
}

}  // namespace

std::string make_temp_dir(const std::string& label)
{
    // Shared by all calls in the process, so the tag changes from one attempt to the next even
    // where rand repeats itself.
    static unsigned counter = 0;
    const fs::path base = fs::temp_directory_path();
    std::error_code error;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const unsigned tag = static_cast<unsigned>(std::rand()) ^ (++counter * 2654435761u);
        const fs::path dir =
            base / ("wavsift-" + label + "-" + std::to_string(process_id()) + "-" + std::to_string(tag));
        // False means either that the name is taken or that creation failed; both lead to another
        // try, so an existing directory is never handed out.
        if (fs::create_directory(dir, error)) {
            return dir.string();
        }
    }
    std::fprintf(stderr, "cannot make a temporary directory\n");
    std::abort();
}

void remove_tree(const std::string& path)
{
    std::error_code error;
    // Directories made unwritable by a test are opened up again first.
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Done before the iterator advances, because advancing is what opens this directory to
        // descend into it.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    // The walk above visits only what is below path, so path itself is opened up here.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path, error);
}

std::vector<TreeEntry> list_tree(const std::string& dir)
{
    std::vector<TreeEntry> entries;
    std::error_code error;
    // An error in the walk ends it quietly, and the entries gathered so far are returned.
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        TreeEntry entry;
        entry.path = narrow_path(fs::relative(it->path(), dir));
        entry.directory = it->is_directory();
        entry.size = entry.directory ? 0 : static_cast<long long>(it->file_size());
        entries.push_back(entry);
    }
    // Directory iteration has no set order. Sorting by path also puts a directory before its
    // contents, as "P" is a prefix of "P/G".
    std::sort(entries.begin(), entries.end(),
              [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
    return entries;
}

std::vector<std::string> described(const std::vector<TreeEntry>& tree)
{
    std::vector<std::string> lines;
    for (const TreeEntry& entry : tree) {
        lines.push_back(entry.directory ? entry.path + "/" : entry.path + " " + std::to_string(entry.size));
    }
    return lines;
}

std::string read_file(const std::string& path)
{
    std::string content;
    FILE* in = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads the same as an empty one.
    if (in == nullptr) {
        return content;
    }
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        content.append(buffer, got);
    }
    std::fclose(in);
    return content;
}

bool write_file(const std::string& path, const std::string& content)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    // The close comes first in the expression so that it happens even after a short write; it also
    // flushes buffered bytes, so its failure counts as a failed write.
    return std::fclose(out) == 0 && written;
}

bool path_exists(const std::string& path)
{
    std::error_code error;
    // Looks at the link itself, so a symbolic link whose target is gone still exists here.
    return fs::exists(fs::symlink_status(path, error));
}

std::string join_path(const std::string& dir, const std::string& name)
{
    return dir + "/" + name;
}
