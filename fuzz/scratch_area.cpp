#include "fuzz/scratch_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "testkit/wav_check.h"

namespace {

constexpr const char* kInputName = "input.brsar";
constexpr const char* kCageName = "cage";
constexpr const char* kWorkName = "work";
constexpr const char* kWavSuffix = ".wav";
// Depth below work of the directories the tool makes (PLAYER, then GROUP) and of its files.
constexpr int kGroupDepth = 1;
// Depth is that of the directory being listed: work is 0, PLAYER 1 and GROUP 2, so the entries of
// work/PLAYER/GROUP are met at depth 2.
constexpr int kFileDepth = 2;

// The names in dir, without "." and "..", sorted; false when dir cannot be read.
bool list_names(const std::string& dir, std::vector<std::string>* names)
{
    names->clear();
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(handle)) {
        // Copied at once, since a later readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names->push_back(name);
        }
    }
    closedir(handle);
    // readdir gives no fixed order; sorting lets listings be compared with == and makes the first
    // fault found repeatable.
    std::sort(names->begin(), names->end());
    return true;
}

// Empty when dir holds exactly the names expected (sorted); otherwise what it holds.
std::string listing_fault(const std::string& dir, const std::vector<std::string>& expected)
{
    std::vector<std::string> names;
    if (!list_names(dir, &names)) {
        return "cannot list " + dir;
    }
    // A missing name fails here just as an extra one does.
    if (names == expected) {
        return std::string();
    }
    std::string fault = dir + " holds";
    for (const std::string& name : names) {
        fault += " '" + name + "'";
    }
    return fault;
}

bool ends_with(const std::string& text, const char* suffix)
{
    const size_t length = std::char_traits<char>::length(suffix);
    // The length test must come first: for a name shorter than the suffix the subtraction would
    // wrap and compare would throw. For "a.wav" it compares from position 1.
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Checks one regular file written by the tool.
std::string file_fault(const std::string& path, uint64_t size, uint64_t input_length)
{
    if (size > wav_size_bound(input_length)) {
        return path + " is larger than the archive can give";
    }
    uint8_t header[kCheckWavHeaderSize];
    uint64_t got = 0;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return "cannot open " + path;
    }
    // read may deliver less than asked, so it repeats until the header is full; end of file or an
    // error leaves got short, and wav_header_fault receives that count.
    while (got < sizeof header) {
        const ssize_t n = read(fd, header + got, sizeof header - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<uint64_t>(n);
    }
    close(fd);
    const char* fault = wav_header_fault(header, got, size);
    return fault == nullptr ? std::string() : path + ": " + fault;
}

// Walks dir, depth levels below work.
std::string tree_fault(const std::string& dir, int depth, uint64_t input_length)
{
    std::vector<std::string> names;
    if (!list_names(dir, &names)) {
        return "cannot list " + dir;
    }
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat info;
        // lstat does not follow a symbolic link, so a link ends in the last branch instead of
        // leading the walk out of work.
        if (lstat(path.c_str(), &info) != 0) {
            return "cannot stat " + path;
        }
        if (S_ISDIR(info.st_mode)) {
            // Directories met at depths 0 and 1 are entered, one met at depth 2 is refused, which
            // also bounds the recursion.
            if (depth > kGroupDepth) {
                return "directory too deep: " + path;
            }
            const std::string fault = tree_fault(path, depth + 1, input_length);
            if (!fault.empty()) {
                return fault;
            }
        } else if (S_ISREG(info.st_mode)) {
            if (depth != kFileDepth || !ends_with(name, kWavSuffix)) {
                return "file where no WAV file belongs: " + path;
            }
            const std::string fault = file_fault(path, static_cast<uint64_t>(info.st_size), input_length);
            if (!fault.empty()) {
                return fault;
            }
        } else {
            return "neither file nor directory: " + path;
        }
    }
    return std::string();
}

// Removes everything below dir, keeping dir; false when something stays.
bool remove_below(const std::string& dir)
{
    std::vector<std::string> names;
    if (!list_names(dir, &names)) {
        return false;
    }
    bool removed = true;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            removed = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // The contents go first because rmdir takes only an empty directory. removed stands
            // last in the && chain, so an earlier failure does not keep later entries from being
            // tried.
            removed = remove_below(path) && rmdir(path.c_str()) == 0 && removed;
        } else {
            removed = unlink(path.c_str()) == 0 && removed;
        }
    }
    return removed;
}

// Appends to listing every entry below dir (named from prefix), a file with its bytes.
void append_listing(const std::string& dir, const std::string& prefix, std::string* listing)
{
    std::vector<std::string> names;
    if (!list_names(dir, &names)) {
        *listing += "unreadable " + prefix + "\n";
        return;
    }
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            *listing += "vanished " + prefix + name + "\n";
        } else if (S_ISDIR(info.st_mode)) {
            *listing += "directory " + prefix + name + "\n";
            append_listing(path, prefix + name + "/", listing);
        } else {
            *listing += "file " + prefix + name + " " + std::to_string(info.st_size) + "\n";
            FILE* file = std::fopen(path.c_str(), "rb");
            char bytes[4096];
            size_t got = 0;
            while (file != nullptr && (got = std::fread(bytes, 1, sizeof bytes, file)) > 0) {
                listing->append(bytes, got);
            }
            if (file != nullptr) {
                std::fclose(file);
            }
            *listing += "\n";
        }
    }
}

}  // namespace

bool scratch_create(const char* base, ScratchArea* area)
{
    std::string pattern = std::string(base) + "/wavsift-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer ending in
    // NUL.
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr) {
        return false;
    }
    // The real path, so that the current directory compares equal to it.
    char resolved[PATH_MAX];
    if (realpath(buffer.data(), resolved) == nullptr) {
        return false;
    }
    area->root = resolved;
    area->input = area->root + "/" + kInputName;
    area->cage = area->root + "/" + kCageName;
    area->work = area->cage + "/" + kWorkName;
    // mkdir makes no parents, hence cage before work. The empty input file completes the listing
    // that scratch_escape_fault expects of root; with size 0 the null data is not read.
    return mkdir(area->cage.c_str(), 0700) == 0 && mkdir(area->work.c_str(), 0700) == 0 &&
           scratch_write_input(*area, nullptr, 0);
}

bool scratch_write_input(const ScratchArea& area, const uint8_t* data, size_t size)
{
    // O_TRUNC drops the old content, so a shorter input keeps no tail of a longer one before it.
    const int fd = open(area.input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // A write error may be reported only at close, so its result counts too.
    return close(fd) == 0;
}

std::string scratch_escape_fault(const ScratchArea& area)
{
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr || area.work != cwd) {
        return "the current directory is no longer " + area.work;
    }
    // The expected names must be in sorted order: "cage" comes before "input.brsar".
    std::string fault = listing_fault(area.root, {kCageName, kInputName});
    if (fault.empty()) {
        fault = listing_fault(area.cage, {kWorkName});
    }
    return fault;
}

std::string scratch_output_fault(const ScratchArea& area, uint64_t input_length)
{
    return tree_fault(area.work, 0, input_length);
}

bool scratch_empty_work(const ScratchArea& area)
{
    // work itself stays, so a process whose current directory it is can go on using it.
    return remove_below(area.work);
}

void scratch_remove(const ScratchArea& area)
{
    remove_below(area.root);
    rmdir(area.root.c_str());
}

std::string scratch_work_listing(const ScratchArea& area)
{
    std::string listing;
    append_listing(area.work, "", &listing);
    return listing;
}
