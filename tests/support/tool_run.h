// Runs a program in a directory of its own and captures what it did, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

// How a run may be constrained.
struct RunOptions {
    long long file_size_limit = -1;  // bytes; -1 leaves the limit alone (the child ignores SIGXFSZ)
    int timeout_seconds = 60;        // the child is killed after this long
};

// What a run did. Output goes through files, never pipes.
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
