// Runs the built tool on an archive in a work directory of its own, inside a parent directory that
// must hold nothing else, and checks what the run did and left: an exit status of 0 or 1, no
// signal, no time-out, nothing made outside the work directory, and only PLAYER/GROUP/SOUND.wav
// files, each consistent with its header and no larger than the archive can give.
// Header-only, for the robustness end-to-end tests (the kept fuzz inputs among them).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testkit/wav_check.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

// Name of the work directory inside its parent.
constexpr const char* kCageWorkName = "work";

// What one caged run did and left behind.
struct CagedRun {
    ToolRun run;
    std::vector<TreeEntry> tree;                // everything below the work directory
    std::map<std::string, std::string> files;   // content of each regular file below it
    std::string fault;                          // empty when every check held, else the first that failed
};

// Length of the archive at path for the output bound: its size when it is a regular file, else 0.
inline uint64_t caged_input_length(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return static_cast<uint64_t>(info.st_size);
}

// Depth of a path below the work directory: 0 for PLAYER, 1 for PLAYER/GROUP, 2 for a file in it.
inline size_t caged_depth(const std::string& path)
{
    size_t depth = 0;
    for (char c : path) {
        depth += c == '/' ? 1 : 0;
    }
    return depth;
}

// The first fault of what the run left in work (listed in tree), given the archive's length.
// What the test put there itself (prepared) is not a fault, unless it is a WAV file in the place
// of one, which the run must have replaced by a good one.
inline std::string caged_tree_fault(const std::string& work, const std::set<std::string>& prepared,
                                    CagedRun* caged, uint64_t input_length)
{
    constexpr size_t kGroupDepth = 1;
    constexpr size_t kFileDepth = 2;
    const std::string suffix = ".wav";
    for (const TreeEntry& entry : caged->tree) {
        const size_t depth = caged_depth(entry.path);
        const bool named_wav = entry.path.size() >= suffix.size() &&
                               entry.path.compare(entry.path.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (!entry.directory) {
            caged->files[entry.path] = read_file(join_path(work, entry.path));
        }
        const bool placed_wav = !entry.directory && depth == kFileDepth && named_wav;
        if (prepared.count(entry.path) != 0 && !placed_wav) {
            continue;
        }
        if (entry.directory) {
            if (depth > kGroupDepth) {
                return "directory too deep: " + entry.path;
            }
            continue;
        }
        if (!placed_wav) {
            return "file where no WAV file belongs: " + entry.path;
        }
        if (static_cast<uint64_t>(entry.size) > wav_size_bound(input_length)) {
            return entry.path + " is larger than the archive can give";
        }
        const std::string& content = caged->files[entry.path];
        const char* fault = wav_header_fault(reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                                             content.size());
        if (fault != nullptr) {
            return entry.path + ": " + fault;
        }
    }
    return std::string();
}

// Runs the tool on archive in a fresh caged work directory, after prepare (when given) has put
// whatever the test needs into it.
inline CagedRun run_caged(const std::string& archive, const RunOptions& options = RunOptions(),
                          const std::function<void(const std::string& work)>& prepare = nullptr)
{
    const std::string parent = make_temp_dir("cage");
    const std::string work = join_path(parent, kCageWorkName);
    CagedRun caged;
    std::error_code error;
    if (!std::filesystem::create_directory(work, error)) {
        caged.fault = "cannot make " + work;
        remove_tree(parent);
        return caged;
    }
    std::set<std::string> prepared;
    if (prepare) {
        prepare(work);
        for (const TreeEntry& entry : list_tree(work)) {
            prepared.insert(entry.path);
        }
    }
    caged.run = run_wavsift({archive}, work, options);
    caged.tree = list_tree(work);

    const std::string inside = std::string(kCageWorkName) + "/";
    for (const TreeEntry& entry : list_tree(parent)) {
        if (entry.path != kCageWorkName && entry.path.compare(0, inside.size(), inside) != 0) {
            caged.fault = "written outside the current directory: " + entry.path;
        }
    }
    if (caged.run.timed_out) {
        caged.fault = "timed out";
    } else if (caged.run.signal != 0) {
        caged.fault = "ended by signal " + std::to_string(caged.run.signal);
    } else if (caged.run.status != 0 && caged.run.status != 1) {
        caged.fault = "exit status " + std::to_string(caged.run.status);
    }
    if (caged.fault.empty()) {
        caged.fault = caged_tree_fault(work, prepared, &caged, caged_input_length(archive));
    }
    remove_tree(parent);
    return caged;
}
