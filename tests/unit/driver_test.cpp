// The driver called in-process: a command line without even a program name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "app/driver.h"
#include "tests/support/test_files.h"

namespace {

// What wavsift_run printed and returned.
struct Captured {
    int status;
    std::string out;
    std::string err;
};

// Runs wavsift_run with standard output and standard error sent to files of dir.
Captured run_captured(const std::string& dir, int argc, char** argv)
{
    const std::string out_path = join_path(dir, "out.txt");
    const std::string err_path = join_path(dir, "err.txt");
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(saved_out, 0);
    EXPECT_GE(saved_err, 0);
    EXPECT_GE(out_fd, 0);
    EXPECT_GE(err_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);

    Captured captured;
    captured.status = wavsift_run(argc, argv);

    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    close(out_fd);
    close(err_fd);
    captured.out = read_file(out_path);
    captured.err = read_file(err_path);
    return captured;
}

TEST(Driver, NoArgumentsAtAllNamesWavsiftInTheUsage)
{
    const std::string dir = make_temp_dir("driver");
    char* argv[] = {nullptr};
    const Captured run = run_captured(dir, 0, argv);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "wavsift 0.0\n");
    EXPECT_EQ(run.err, "usage: wavsift infile.brsar\n");
    remove_tree(dir);
}

}  // namespace
