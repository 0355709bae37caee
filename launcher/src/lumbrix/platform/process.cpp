// Child processes: started on an argument vector, waited for with a time limit.
#include "lumbrix/platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include "lumbrix/std_streams.h"
#include <thread>

extern char** environ;

namespace lumbrix::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Shared with the signal handler: the child to pass stop signals on to, and
// the first stop signal that came.
volatile std::sig_atomic_t forwardPid = 0;
volatile std::sig_atomic_t firstStopSignal = 0;

extern "C" void passStopSignalOn(int signal) {
    const int savedErrno = errno;
    if (firstStopSignal == 0) firstStopSignal = signal;
    const pid_t child = forwardPid;
    if (child > 0) ::kill(child, signal);
    errno = savedErrno;
}

bool stopRequested() { return firstStopSignal != 0; }

// The signals whose handlers the launcher has installed (StopSignalForwarding).
// A child gets exactly these back at their default; every other disposition
// it inherits as the launcher was started with it, so a signal ignored under
// nohup or in a script's background job stays ignored in the application.
sigset_t& ownHandlers() {
    static sigset_t signals = [] {
        sigset_t none;
        sigemptyset(&none);
        return none;
    }();
    return signals;
}

// Owns the attributes and file actions of one spawn.
class SpawnSetup {
public:
    SpawnSetup() {
        actionsOk_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attributesOk_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (actionsOk_) ::posix_spawn_file_actions_destroy(&actions_);
        if (attributesOk_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return actionsOk_ && attributesOk_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actionsOk_ = false;
    bool attributesOk_ = false;
};

// Reaps the child when it has ended; none while it runs.
std::optional<int> reapIfEnded(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid) return applicationExitCode(status);
        if (result == 0) return std::nullopt;
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<int> waitWithoutLimit(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, 0);
        if (result == pid) return applicationExitCode(status);
        if (result < 0 && errno != EINTR) return std::nullopt;  // not our child
    }
}

// A descriptor that becomes readable when the process ends; -1 where the
// kernel has none to give.
int processDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

std::optional<int> waitWithLimit(pid_t pid, std::int32_t timeoutMillis) {
    if (stopRequested()) return waitWithoutLimit(pid);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis < 0 ? 0 : timeoutMillis);
    const auto remainingMillis = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(left < 0 ? 0 : left);
    };
    const int fd = processDescriptor(pid);
    if (fd >= 0) {
        int ready = 0;
        do {
            pollfd entry{fd, POLLIN, 0};
            ready = ::poll(&entry, 1, remainingMillis());
        } while (ready < 0 && errno == EINTR && !stopRequested());
        ::close(fd);
        if (stopRequested()) return waitWithoutLimit(pid);
        if (ready > 0) return waitWithoutLimit(pid);
        if (ready == 0) return reapIfEnded(pid);
    }
    // No process descriptor (or polling it failed): look again every few
    // milliseconds.
    for (;;) {
        if (const auto code = reapIfEnded(pid)) return code;
        if (stopRequested()) return waitWithoutLimit(pid);
        const int left = remainingMillis();
        if (left == 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
    }
}

}  // namespace

StopSignalForwarding::StopSignalForwarding() {
    forwardPid = 0;
    firstStopSignal = 0;
    struct sigaction action {};
    action.sa_handler = passStopSignalOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait returns to look at the signal
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        struct sigaction current {};
        // A signal the launcher was started to ignore (nohup, a background
        // job) stays ignored.
        if (::sigaction(kStopSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        installed_[i] = ::sigaction(kStopSignals[i], &action, &previous_[i]) == 0;
        if (installed_[i]) sigaddset(&ownHandlers(), kStopSignals[i]);
    }
}

StopSignalForwarding::~StopSignalForwarding() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (!installed_[i]) continue;
        ::sigaction(kStopSignals[i], &previous_[i], nullptr);
        sigdelset(&ownHandlers(), kStopSignals[i]);
    }
    forwardPid = 0;
}

void StopSignalForwarding::forwardTo(long pid) {
    // Blocked meanwhile, so that a signal is passed on once: by the handler
    // or here.
    sigset_t stops;
    sigset_t old;
    sigemptyset(&stops);
    for (int signal : kStopSignals) sigaddset(&stops, signal);
    ::pthread_sigmask(SIG_BLOCK, &stops, &old);
    forwardPid = static_cast<std::sig_atomic_t>(pid);
    const int early = firstStopSignal;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (early != 0 && pid > 0) ::kill(static_cast<pid_t>(pid), early);
}

int StopSignalForwarding::received() const { return firstStopSignal; }

int applicationExitCode(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    const int status = WEXITSTATUS(waitStatus);
    if (status == kRestartApplicationStatus) return kRestartApplicationCode;
    if (status == kRestartLauncherStatus) return kRestartLauncherCode;
    return status;
}

ProcessStart startProcess(const std::vector<std::string>& arguments,
                          const std::optional<std::string>& workingDirectory, bool noStandardInput) {
    ProcessStart start;
    if (arguments.empty()) {
        start.error = ENOENT;
        return start;
    }
    SpawnSetup setup;
    if (!setup.ok()) {
        start.error = ENOMEM;
        return start;
    }
    int error = 0;
    if (workingDirectory) error = ::posix_spawn_file_actions_addchdir_np(setup.actions(), workingDirectory->c_str());
    if (error == 0 && noStandardInput) {
        error = ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // The launcher's own handlers go back to the default (from the start of
    // the child on, not only from its exec); the mask starts empty.
    sigset_t none;
    sigemptyset(&none);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(setup.attributes(), &ownHandlers());
    if (error == 0) error = ::posix_spawnattr_setsigmask(setup.attributes(), &none);
    if (error == 0) {
        error = ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (error != 0) {
        start.error = error;
        return start;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // What the launcher has written so far comes before the child's output.
    stdOut().flush();
    std::fflush(nullptr);
    pid_t pid = -1;
    error = ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environ);
    if (error != 0) {
        start.error = error;
        return start;
    }
    start.pid = static_cast<long>(pid);
    return start;
}

std::optional<int> waitForProcess(long pid, std::optional<std::int32_t> timeoutMillis) {
    if (pid <= 0) return std::nullopt;
    const auto child = static_cast<pid_t>(pid);
    return timeoutMillis ? waitWithLimit(child, *timeoutMillis) : waitWithoutLimit(child);
}

}  // namespace lumbrix::platform
