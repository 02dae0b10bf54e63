// Runs one program in a directory with its standard output sent to a file, and prints the
// wall-clock seconds it took, its peak resident memory (from the child's rusage) and its exit
// status: measure DIR STDOUT_FILE PROGRAM [ARGS...].
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

// Seconds on the monotonic clock.
double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DIR STDOUT_FILE PROGRAM [ARGS...]\n", argc > 0 ? argv[0] : "measure");
        return 2;
    }
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 2;
    }
    std::fflush(stdout);
    const double start = now_seconds();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "cannot fork\n");
        return 2;
    }
    if (child == 0) {
        if (chdir(argv[1]) != 0 || dup2(out, STDOUT_FILENO) < 0) {
            _exit(127);
        }
        close(out);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    close(out);
    int status = 0;
    rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        std::fprintf(stderr, "cannot wait for the child\n");
        return 2;
    }
    const double seconds = now_seconds() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // ru_maxrss is in KiB on Linux.
    std::printf("seconds %.4f maxrss_kib %ld user %.4f system %.4f status %d\n", seconds, usage.ru_maxrss,
                static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6,
                static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6, code);
    return 0;
}
