#include "tests/support/tool_run.h"

#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include "tests/support/test_files.h"
#include "tool_emulator.h"

std::string wavsift_path()
{
    return WAVSIFT_BINARY;
}

ToolRun run_wavsift(const std::vector<std::string>& args, const std::string& workdir, const RunOptions& options)
{
    // In a cross build run under an emulator, the emulator starts the tool: its own words, then
    // the tool's path, which the tool sees as its argv[0].
    const std::vector<std::string> emulator = {WAVSIFT_EMULATOR_ARGV};
    if (emulator.empty()) {
        return run_program(wavsift_path(), args, workdir, options);
    }
    std::vector<std::string> words(emulator.begin() + 1, emulator.end());
    words.push_back(wavsift_path());
    words.insert(words.end(), args.begin(), args.end());
    return run_program(emulator.front(), words, workdir, options);
}

#if defined(_WIN32)
namespace {

// Exit codes from here up are NTSTATUS errors: the process was ended by an exception.
constexpr DWORD kFirstExceptionCode = 0xC0000000u;
constexpr DWORD kAccessViolation = 0xC0000005u;
constexpr DWORD kStackOverflow = 0xC00000FDu;
constexpr DWORD kIllegalInstruction = 0xC000001Du;
constexpr DWORD kIntegerDivideByZero = 0xC0000094u;
constexpr DWORD kIntegerOverflow = 0xC0000095u;
// What a child killed for its time exits with.
constexpr UINT kKilledExitCode = 1;
// Exit status of a child that could not be started, as the POSIX harness gives it.
constexpr int kNotStarted = 127;
// How often a child that cannot be started is tried, and the pause between tries.
constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryPauseMs = 200;

// The POSIX signal nearest to the exception that ended a process.
int signal_for_exception(DWORD code)
{
    switch (code) {
    case kAccessViolation:
    case kStackOverflow:
        return SIGSEGV;
    case kIllegalInstruction:
        return SIGILL;
    case kIntegerDivideByZero:
    case kIntegerOverflow:
        return SIGFPE;
    default:
        return SIGABRT;
    }
}

// Appends arg to a command line so that the C runtime's parser gives it back unchanged:
// quoted when it holds blanks or quotes, backslashes doubled only before a quote.
void append_argument(std::string* line, const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        *line += arg;
        return;
    }
    *line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        line->append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        *line += c;
    }
    line->append(2 * backslashes, '\\');
    *line += '"';
}

// A handle the child inherits: path opened with access, created or opened as disposition says.
HANDLE open_for_child(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit = {};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the child with its standard output in out_path and its standard error in err_path
// (empty: in out_path too). On failure returns false and sets *why to the call that failed and
// its error code.
bool start_child(const std::string& program, std::string line, const std::string& workdir,
                 const std::string& out_path, const std::string& err_path, PROCESS_INFORMATION* child,
                 std::string* why)
{
    why->clear();
    const auto note_failure = [why](const std::string& step) {
        if (why->empty()) {
            *why = step + ": error " + std::to_string(GetLastError());
        }
    };
    const HANDLE out = open_for_child(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    if (out == INVALID_HANDLE_VALUE) {
        note_failure("cannot open " + out_path);
    }
    const HANDLE err = err_path.empty() ? INVALID_HANDLE_VALUE : open_for_child(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    if (!err_path.empty() && err == INVALID_HANDLE_VALUE) {
        note_failure("cannot open " + err_path);
    }
    const HANDLE null_in = open_for_child("NUL", GENERIC_READ, OPEN_EXISTING);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = out;
    startup.hStdError = err_path.empty() ? out : err;
    if (why->empty() && CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                       workdir.c_str(), &startup, child) == 0) {
        note_failure("cannot start " + program);
    }
    // The child holds its own copies of the three handles.
    for (HANDLE handle : {out, err, null_in}) {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    return why->empty();
}

}  // namespace

bool file_size_limit_supported()
{
    return false;
}

std::string native_path(const std::string& slash_path)
{
    std::string path = slash_path;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

std::string fold_line_ends(const std::string& text)
{
    std::string folded;
    folded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            folded += text[i];
        }
    }
    return folded;
}

ToolRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
                    const RunOptions& options)
{
    ToolRun run;
    if (options.file_size_limit >= 0) {
        run.err = "a file size limit cannot be set on Windows\n";
        return run;
    }
    // The captured output lives outside workdir, so that it never counts as a file the tool wrote.
    const std::string capture = make_temp_dir("capture");
    const std::string out_path = join_path(capture, "stdout");
    const std::string err_path = join_path(capture, "stderr");

    // argv[0] is parsed without backslash escapes: quoted as a whole when it holds a blank.
    std::string line = program.find_first_of(" \t") == std::string::npos ? program : "\"" + program + "\"";
    for (const std::string& arg : args) {
        line += ' ';
        append_argument(&line, arg);
    }

    // A start that fails is tried again after a pause, and each failure is told on standard
    // error: the tool has not run then, so a passing failure to start it is no fault of the tool.
    PROCESS_INFORMATION child = {};
    std::string not_started;
    bool started = false;
    for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
        if (attempt > 0) {
            Sleep(kStartRetryPauseMs);
        }
        std::string why;
        started = start_child(program, line, workdir, out_path, options.one_output_file ? "" : err_path, &child, &why);
        if (!started) {
            not_started += why + "\n";
        }
    }
    if (!started) {
        run.status = kNotStarted;
    } else {
        if (!not_started.empty()) {
            std::fprintf(stderr, "%s started after failed tries:\n%s", program.c_str(), not_started.c_str());
        }
        const DWORD limit_ms = static_cast<DWORD>(options.timeout_seconds) * 1000u;
        if (WaitForSingleObject(child.hProcess, limit_ms) == WAIT_TIMEOUT) {
            TerminateProcess(child.hProcess, kKilledExitCode);
            WaitForSingleObject(child.hProcess, INFINITE);
            run.timed_out = true;
        } else {
            DWORD code = 0;
            GetExitCodeProcess(child.hProcess, &code);
            if (code >= kFirstExceptionCode) {
                run.signal = signal_for_exception(code);
            } else {
                run.status = static_cast<int>(code);
            }
        }
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    run.out = fold_line_ends(read_file(out_path));
    run.err = fold_line_ends(read_file(err_path));
    if (!started) {
        run.err += not_started;
    }
    remove_tree(capture);
    return run;
}
#else
bool file_size_limit_supported()
{
    return true;
}

std::string native_path(const std::string& slash_path)
{
    return slash_path;
}

std::string fold_line_ends(const std::string& text)
{
    return text;
}

ToolRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
                    const RunOptions& options)
{
    ToolRun run;
    // The captured output lives outside workdir, so that it never counts as a file the tool wrote.
    const std::string capture = make_temp_dir("capture");
    const std::string out_path = join_path(capture, "stdout");
    const std::string err_path = join_path(capture, "stderr");

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // One open file for both streams shares one file position, as a shell's 2>&1 does.
        const int err =
            options.one_output_file ? dup(out) : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(workdir.c_str()) != 0) {
            _exit(127);
        }
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        const int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) {
            dup2(null_in, 0);
            close(null_in);
        }
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
            limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    int wait_status = 0;
    const long long limit_ms = static_cast<long long>(options.timeout_seconds) * 1000;
    long long waited_ms = 0;
    for (;;) {
        const pid_t done = waitpid(child, &wait_status, WNOHANG);
        if (done == child) {
            break;
        }
        if (waited_ms >= limit_ms) {
            kill(child, SIGKILL);
            waitpid(child, &wait_status, 0);
            run.timed_out = true;
            break;
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
        ++waited_ms;
    }
    if (WIFEXITED(wait_status)) {
        run.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        run.signal = WTERMSIG(wait_status);
    }
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    remove_tree(capture);
    return run;
}
#endif
