// In-process capture of standard output and standard error around a call, for unit tests.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

// What a captured call wrote, and whether the capture itself worked.
struct CapturedOutput {
    std::string out;            // everything written to standard output
    std::string err;            // everything written to standard error
    std::string out_at_return;  // what standard output's file held when the call returned,
                                // before the capture flushed the stream
    bool ok = false;            // false when the streams could not be redirected or read back
};

// Reads the whole of a temporary file from its start; false on a read error.
inline bool capture_read_back(FILE* file, std::string* content)
{
    content->clear();
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content->append(buffer, got);
    }
    return std::ferror(file) == 0;
}

// Runs body() with file descriptors 1 and 2 on temporary files, then restores them and
// returns what arrived; body's own result goes to *result.
template <typename Body>
CapturedOutput capture_output(Body body, int* result)
{
    CapturedOutput captured;
    // Named files in a directory of this process's own, not tmpfile(): under Wine, tmpfile's
    // names are not unique across processes, so parallel tests could share a file.
    const std::string capture_dir = make_temp_dir("capture");
    FILE* out_file = std::fopen(join_path(capture_dir, "stdout").c_str(), "w+b");
    FILE* err_file = std::fopen(join_path(capture_dir, "stderr").c_str(), "w+b");
    if (out_file == nullptr || err_file == nullptr) {
        if (out_file != nullptr) {
            std::fclose(out_file);
        }
        if (err_file != nullptr) {
            std::fclose(err_file);
        }
        remove_tree(capture_dir);
        return captured;
    }

    // Whatever the test printed before belongs to the real streams.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(STDOUT_FILENO);
    const int saved_err = dup(STDERR_FILENO);
    bool redirected = saved_out >= 0 && saved_err >= 0 && dup2(fileno(out_file), STDOUT_FILENO) >= 0 &&
                      dup2(fileno(err_file), STDERR_FILENO) >= 0;
    bool read_at_return = false;
    if (redirected) {
        *result = body();
        // The capture file shares its position with descriptor 1: reading it to its end leaves
        // that where the stream's next write goes.
        read_at_return = capture_read_back(out_file, &captured.out_at_return);
    }
    // Buffered text of the call goes to the capture files, not to the restored streams.
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_out >= 0) {
        redirected = dup2(saved_out, STDOUT_FILENO) >= 0 && redirected;
        close(saved_out);
    }
    if (saved_err >= 0) {
        redirected = dup2(saved_err, STDERR_FILENO) >= 0 && redirected;
        close(saved_err);
    }

    const bool read_out = capture_read_back(out_file, &captured.out);
    const bool read_err = capture_read_back(err_file, &captured.err);
    std::fclose(out_file);
    std::fclose(err_file);
    remove_tree(capture_dir);
    // A Windows console program's text-mode streams end lines with CR LF.
    captured.out = fold_line_ends(captured.out);
    captured.err = fold_line_ends(captured.err);
    captured.out_at_return = fold_line_ends(captured.out_at_return);
    captured.ok = redirected && read_at_return && read_out && read_err;
    return captured;
}
