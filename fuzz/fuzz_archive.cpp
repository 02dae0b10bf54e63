// libFuzzer target: the whole tool, run in-process on each input as its archive, twice: once
// writing every file itself, once with threads writing them beside the walk. Each run is checked
// from outside: nothing made outside its current directory, every WAV file consistent with its
// header and no larger than the input can give, no file descriptor left open, exit status 0 or 1;
// and the two must agree: the same exit status, the same report and messages in one log (both
// streams into one file, as 2>&1), the same directories and files, byte for byte.
// A failed check prints what failed and aborts, so libFuzzer keeps the input as a crash.
//
// The scratch area goes below $WAVSIFT_FUZZ_SCRATCH, else /dev/shm, else $TMPDIR or /tmp. The
// process enters the area's work directory only while the tool runs; relative artifact paths
// given to libFuzzer are made absolute first, so that a crash inside the tool is saved where asked.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/driver.h"
#include "fuzz/scratch_area.h"
#include "testkit/open_descriptors.h"

// libFuzzer's own output stream; weak, so that a libFuzzer without it still links.
namespace fuzzer {
void SetOutputFile(FILE* file) __attribute__((weak));
}

namespace {

// The process's one scratch area, made at start-up and removed at exit.
ScratchArea g_area;
// The real standard error, kept for libFuzzer, the sanitizers and the checks' own reports.
int g_report_fd = -1;
// The directory libFuzzer was started in, where it reads and writes its files.
std::string g_home;
// libFuzzer's arguments once made absolute; they must live as long as the process.
std::vector<std::string> g_arguments;
std::vector<char*> g_argv;
// The null device the tool's output goes to between runs, and the log each run's goes to.
int g_null_fd = -1;
FILE* g_log = nullptr;
// Threads of the run with a pool: the walk and two workers.
constexpr int kPoolThreads = 3;

// Flags of libFuzzer that name a file or a path prefix written on a crash.
const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path="};

// Prints why the input fails and aborts, leaving the scratch area for inspection.
[[noreturn]] void fail(const std::string& what)
{
    const int report = g_report_fd >= 0 ? g_report_fd : STDERR_FILENO;
    // libFuzzer saves the input relative to where it started.
    if (!g_home.empty() && chdir(g_home.c_str()) != 0) {
        dprintf(report, "cannot return to %s\n", g_home.c_str());
    }
    dprintf(report, "wavsift fuzz check failed: %s\n", what.c_str());
    std::abort();
}

// Directory that holds the scratch area.
std::string scratch_base()
{
    const char* chosen = std::getenv("WAVSIFT_FUZZ_SCRATCH");
    if (chosen != nullptr && *chosen != 0) {
        return chosen;
    }
    if (access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
}

// Removes the scratch area at exit.
void remove_area()
{
    scratch_remove(g_area);
}

// Rewrites the crash-path flags among libFuzzer's arguments to absolute paths.
void make_artifact_paths_absolute(int* argc, char*** argv)
{
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        for (const char* flag : kPathFlags) {
            const size_t length = std::strlen(flag);
            if (argument.compare(0, length, flag) == 0 && argument.size() > length && argument[length] != '/') {
                argument = flag + g_home + "/" + argument.substr(length);
            }
        }
        g_arguments.push_back(argument);
    }
    for (std::string& argument : g_arguments) {
        g_argv.push_back(&argument[0]);
    }
    g_argv.push_back(nullptr);
    *argv = g_argv.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    char home[PATH_MAX];
    if (getcwd(home, sizeof home) == nullptr) {
        fail("cannot tell the current directory");
    }
    g_home = home;
    make_artifact_paths_absolute(argc, argv);

    // The tool's report and messages go to /dev/null, once for the whole process; libFuzzer's
    // and the sanitizers' reports keep the real standard error.
    g_report_fd = dup(STDERR_FILENO);
    if (g_report_fd < 0) {
        fail("cannot keep standard error");
    }
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_report_fd)));
    if (fuzzer::SetOutputFile != nullptr) {
        FILE* report = fdopen(dup(g_report_fd), "w");
        if (report != nullptr) {
            fuzzer::SetOutputFile(report);
        }
    }
    g_null_fd = open("/dev/null", O_WRONLY);
    if (g_null_fd < 0 || dup2(g_null_fd, STDOUT_FILENO) < 0 || dup2(g_null_fd, STDERR_FILENO) < 0) {
        fail("cannot send the tool's output to /dev/null");
    }
    g_log = std::tmpfile();
    if (g_log == nullptr) {
        fail("cannot make a file for the tool's output");
    }

    if (!scratch_create(scratch_base().c_str(), &g_area)) {
        fail("cannot make the scratch area below " + scratch_base());
    }
    std::atexit(remove_area);
    return 0;
}

namespace {

// What one run of the tool did.
struct FuzzRun {
    int status;
    std::string log;      // standard output and error, in the order written
    std::string listing;  // what it left below work
};

// Runs the tool with threads on the input in the work directory, its output into the log, and
// checks what it left; the work directory is left as the run left it.
FuzzRun run_checked(size_t size, int threads)
{
    char program[] = "wavsift";
    char* argv[] = {program, const_cast<char*>(g_area.input.c_str()), nullptr};
    if (std::fflush(g_log) != 0 || ftruncate(fileno(g_log), 0) != 0 || std::fseek(g_log, 0, SEEK_SET) != 0 ||
        dup2(fileno(g_log), STDOUT_FILENO) < 0 || dup2(fileno(g_log), STDERR_FILENO) < 0) {
        fail("cannot send the tool's output to its log");
    }
    // Taken afresh for every input: libFuzzer itself may hold more files open by now (merging does).
    const auto free_fds = lowest_free_descriptors();
    if (chdir(g_area.work.c_str()) != 0) {
        fail("cannot enter " + g_area.work);
    }
    FuzzRun run;
    run.status = wavsift_run_threads(2, argv, threads);
    std::string fault = scratch_escape_fault(g_area);
    if (chdir(g_home.c_str()) != 0) {
        fail("cannot return to " + g_home);
    }
    const auto free_after = lowest_free_descriptors();
    if (dup2(g_null_fd, STDOUT_FILENO) < 0 || dup2(g_null_fd, STDERR_FILENO) < 0) {
        fail("cannot send the tool's output to /dev/null");
    }
    const int status = run.status;
    if (status != 0 && status != 1) {
        fail("exit status " + std::to_string(status));
    }
    if (!fault.empty()) {
        fail("written outside the current directory: " + fault);
    }
    fault = scratch_output_fault(g_area, size);
    if (!fault.empty()) {
        fail(fault);
    }
    if (free_after != free_fds) {
        fail("a file descriptor was left open");
    }
    run.listing = scratch_work_listing(g_area);
    char bytes[4096];
    size_t got = 0;
    std::rewind(g_log);
    while ((got = std::fread(bytes, 1, sizeof bytes, g_log)) > 0) {
        run.log.append(bytes, got);
    }
    if (!scratch_empty_work(g_area)) {
        fail("cannot empty " + g_area.work);
    }
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!scratch_write_input(g_area, data, size)) {
        fail("cannot write " + g_area.input);
    }
    const FuzzRun alone = run_checked(size, 1);
    const FuzzRun pooled = run_checked(size, kPoolThreads);
    if (pooled.status != alone.status) {
        fail("exit status " + std::to_string(pooled.status) + " with threads, " + std::to_string(alone.status) +
             " without");
    }
    if (pooled.log != alone.log) {
        fail("another report or other messages with threads than without");
    }
    if (pooled.listing != alone.listing) {
        fail("other files with threads than without");
    }
    return 0;
}
