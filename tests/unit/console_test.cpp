// The console holding output back: both streams into one file, as with 2>&1, pieces held and let
// out in the order printed, a piece longer than the first room it gets, and held output dropped
// unseen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "io/console.h"
#include "tests/support/capture.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace {

// Standard output and error both in one file while it lives, in a directory of its own (as for
// the captures, not tmpfile(), whose names Wine does not keep apart across processes).
struct OneLog {
    std::string dir;
    FILE* file = nullptr;
    int saved_out = -1;
    int saved_err = -1;
};

OneLog open_log()
{
    OneLog log;
    std::fflush(stdout);
    std::fflush(stderr);
    log.dir = make_temp_dir("console");
    log.file = std::fopen(join_path(log.dir, "log").c_str(), "w+b");
    if (log.file != nullptr) {
        log.saved_out = dup(1);
        log.saved_err = dup(2);
        dup2(fileno(log.file), 1);
        dup2(fileno(log.file), 2);
    }
    return log;
}

// What the log holds so far, with both streams flushed into it (Windows' C runtime buffers
// standard error when it is a file).
std::string log_content(const OneLog& log)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::string content;
    capture_read_back(log.file, &content);
    std::fseek(log.file, 0, SEEK_END);
    return fold_line_ends(content);
}

void close_log(OneLog* log)
{
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(log->saved_out, 1);
    dup2(log->saved_err, 2);
    close(log->saved_out);
    close(log->saved_err);
    std::fclose(log->file);
    remove_tree(log->dir);
}

// The same calls held and let out must leave the log that printing them at once leaves, less
// what was dropped; where standard error is unbuffered (not on Windows, whose C runtime buffers
// it when it is a file) that log shows each message between the report lines around it.
TEST(Console, HeldOutputComesOutInOrderAndDroppedOutputNever)
{
    OneLog direct = open_log();
    ASSERT_NE(direct.file, nullptr);
    console_print("report %d\n", 1);
    console_error("message %s\n", "one");
    console_print("report 2\n");
    console_print("report 3\n");
    console_print("report 4, not held\n");
    const std::string printed_at_once = log_content(direct);
    close_log(&direct);

    OneLog log = open_log();
    ASSERT_NE(log.file, nullptr);
    const std::string long_piece(1000, 'x');
    console_hold();
    console_print("report %d\n", 1);
    const uint64_t after_first = console_mark();
    console_error("message %s\n", "one");
    console_print("report 2\n");
    const uint64_t after_second = console_mark();
    console_print("%s", long_piece.c_str());
    console_error("message two\n");
    const std::string nothing_yet = log_content(log);
    console_let_go(after_first);
    const std::string first_let_out = log_content(log);
    const size_t held_before_drop = console_held_bytes();
    console_drop(after_second);
    const size_t held_after_drop = console_held_bytes();
    console_print("report 3\n");
    console_release();
    console_print("report 4, not held\n");
    const std::string whole = log_content(log);
    close_log(&log);

    EXPECT_EQ(nothing_yet, "");
    EXPECT_EQ(first_let_out, "report 1\n");
    EXPECT_LT(held_after_drop, held_before_drop);
    EXPECT_GT(held_before_drop, long_piece.size());
    EXPECT_EQ(whole, printed_at_once);
#if !defined(_WIN32)
    EXPECT_EQ(whole, "report 1\nmessage one\nreport 2\nreport 3\nreport 4, not held\n");
#endif
    EXPECT_FALSE(console_hold_lost());
}

}  // namespace
