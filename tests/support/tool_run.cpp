#include "tests/support/tool_run.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/support/test_files.h"

std::string wavsift_path()
{
    return WAVSIFT_BINARY;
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
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

ToolRun run_wavsift(const std::vector<std::string>& args, const std::string& workdir, const RunOptions& options)
{
    return run_program(wavsift_path(), args, workdir, options);
}
