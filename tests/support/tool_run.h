// Runs a program in a directory of its own and captures what it did, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

// How a run may be constrained.
struct RunOptions {
    long long file_size_limit = -1;  // bytes; -1 leaves the limit alone (the child ignores SIGXFSZ);
                                     // see file_size_limit_supported
    int timeout_seconds = 60;        // the child is killed after this long
    bool one_output_file = false;    // standard error goes to the standard output's file, as with
                                     // 2>&1: ToolRun.out then holds both, in the order written
};

// Options that kill the child after seconds and leave everything else alone.
inline RunOptions run_within(int seconds)
{
    RunOptions options;
    options.timeout_seconds = seconds;
    return options;
}

// What a run did. Output goes through files, never pipes; on Windows the text mode's CR LF
// line ends are folded to LF.
struct ToolRun {
    int status = -1;         // exit status, or -1 when the child did not exit normally
    int signal = 0;          // the signal that ended the child, 0 if none
    bool timed_out = false;  // the child was killed for taking too long
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
};

// Runs program with args (argv[0] is program itself) in workdir.
ToolRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
                    const RunOptions& options = RunOptions());

// Runs the built wavsift with args in workdir.
ToolRun run_wavsift(const std::vector<std::string>& args, const std::string& workdir,
                    const RunOptions& options = RunOptions());

// Path of the built wavsift under test.
std::string wavsift_path();

// False where RunOptions.file_size_limit cannot be set (Windows): a run asking for it fails there.
bool file_size_limit_supported();

// slash_path with each '/' turned into the platform's separator ('\\' on Windows), as the tool
// shows the paths it builds.
std::string native_path(const std::string& slash_path);

// text with every CR LF turned into LF on Windows, where the C runtime's text mode writes
// them; unchanged elsewhere. For output captured in the test's own process.
std::string fold_line_ends(const std::string& text);
