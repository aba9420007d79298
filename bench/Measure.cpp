// Runs one command and prints its wall time, its CPU time (user + sys) and
// its peak RSS, from the kernel's own accounting of that child (wait4), so
// that no shell or timer program is counted with it:
//   bench_measure [--evict FILE] COMMAND ARGS...
//   -> "wall_ms cpu_ms maxrss_kb exit_status" on stdout
// --evict drops FILE from the page cache first (written back, then
// posix_fadvise DONTNEED), for a cold run. The command's own output goes
// to /dev/null. Linux only, like bench/run.sh.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool Evict(const char* path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    // Dirty pages are not dropped: a freshly unpacked file is written back first.
    const bool done = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(fd);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--evict") == 0) {
        if (!Evict(argv[2])) {
            std::fprintf(stderr, "bench_measure: cannot evict %s: %s\n", argv[2], std::strerror(errno));
            return 2;
        }
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_measure [--evict FILE] COMMAND ARGS...\n");
        return 2;
    }
    const double start = NowMs();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("bench_measure: fork");
        return 2;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[first], argv + first);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("bench_measure: wait4");
        return 2;
    }
    const double wall = NowMs() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.2f %.2f %ld %d\n", wall, Ms(usage.ru_utime) + Ms(usage.ru_stime), usage.ru_maxrss, code);
    return 0;
}
