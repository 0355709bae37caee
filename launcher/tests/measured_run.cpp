// Runs a program and reports its peak resident memory and CPU time.
//
//   lumbrix_measured_run REPORT PROGRAM ARGV0 [ARGUMENTS...]
//
// Starts PROGRAM with ARGV0 as its program path and the arguments, waits for
// it and writes "<peak resident KiB> <user microseconds> <system
// microseconds>\n" to REPORT; ends as the program ended (128 + the signal
// when a signal ended it).
//
// A process's peak resident memory counts from its fork on, so a child
// forked by a large process (a test under the sanitizers) reports at least
// that process's size. This program is small and built without sanitizers:
// the child it forks starts from almost nothing, and its figure is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 4) return 125;
    const pid_t pid = ::fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        ::execv(argv[2], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 125;
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) return 125;
    std::fprintf(report, "%ld %ld %ld\n", usage.ru_maxrss,
                 static_cast<long>(usage.ru_utime.tv_sec) * 1000000L + static_cast<long>(usage.ru_utime.tv_usec),
                 static_cast<long>(usage.ru_stime.tv_sec) * 1000000L + static_cast<long>(usage.ru_stime.tv_usec));
    std::fclose(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
