// The platform's processes: start, wait with and without a limit, exit codes.
#include "lumbrix/platform/platform.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <sstream>

namespace lumbrix {
namespace {

using Texts = std::vector<std::string>;

// Starts the arguments in the current directory and waits without a limit. A failed start is
// reported with its error, and a wait that yields no code returns -1.
int runToEnd(const Texts& arguments) {
    const auto start = platform::startProcess(arguments, std::nullopt, true);
    EXPECT_GT(start.pid, 0) << start.error;
    return platform::waitForProcess(start.pid, std::nullopt).value_or(-1);
}

// Exit statuses pass through, and a signal death reads as 128 plus the signal, so SIGKILL gives
// 137. The cases show that a status of 231 comes back as 999 and 230 as 998, since 999 is 3 × 256
// + 231.
TEST(Process, ExitCodes) {
    struct Case {
        std::string script;
        int code;
    };
    const Case cases[] = {
        {"exit 0", 0},     {"exit 3", 3},     {"exit 255", 255},
        {"exit 231", 999},  // System.exit(999) on this system
        {"exit 230", 998},  // System.exit(998)
        {"kill -KILL $$", 128 + SIGKILL},
        {"kill -TERM $$", 128 + SIGTERM},
    };
    for (const auto& c : cases) EXPECT_EQ(runToEnd({"sh", "-c", c.script}), c.code) << c.script;
}

// The words after "sh -c SCRIPT" become $0, $1, and so on. $0 is the output file, and every other
// word is printed in brackets. Quoting, globbing, a ";" or the empty string would each show up
// changed if a shell reparsed them.
TEST(Process, ArgumentsReachTheProgramUnchanged) {
    test::TempDir dir;
    const Texts arguments = {"a b", "\"q\"", "$HOME", "*", "; rm -rf /", ""};
    Texts command = {"sh", "-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0\"", dir / "out"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(runToEnd(command), 0);
    EXPECT_EQ(test::readFile(dir / "out"), "[a b]\n[\"q\"]\n[$HOME]\n[*]\n[; rm -rf /]\n[]\n");
}

TEST(Process, WorkingDirectoryAndStandardInput) {
    test::TempDir dir;
    // Standard input is empty: cat ends at once instead of reading the test's.
    const auto start = platform::startProcess({"sh", "-c", "pwd > out; cat > in"}, dir.path().string(), true);
    ASSERT_GT(start.pid, 0);
    EXPECT_EQ(platform::waitForProcess(start.pid, std::nullopt), 0);
    EXPECT_EQ(test::readFile(dir / "out"), dir.path().string() + "\n");
    EXPECT_EQ(test::readFile(dir / "in"), "");
}

// Each of these gives pid -1 and ENOENT: an empty argument list, an empty program name, and a
// working directory that does not exist.
TEST(Process, StartFailures) {
    struct Case {
        Texts arguments;
        std::optional<std::string> workingDirectory;
        int error;
    };
    const Case cases[] = {
        {{"lumbrix-no-such-program"}, std::nullopt, ENOENT},
        {{"/nonexistent/java"}, std::nullopt, ENOENT},
        {{"sh", "-c", "exit 0"}, "/nonexistent/dir", ENOENT},
        {{}, std::nullopt, ENOENT},
        {{""}, std::nullopt, ENOENT},
    };
    for (const auto& c : cases) {
        const auto start = platform::startProcess(c.arguments, c.workingDirectory, false);
        EXPECT_EQ(start.pid, -1);
        EXPECT_EQ(start.error, c.error);
    }
}

// The three signal masks of a process started by startProcess, from the
// system's status of it: ignored, caught and blocked signals.
struct SignalMasks {
    // Bit n-1 of each mask stands for signal n, as in the hexadecimal fields of
    // /proc/<pid>/status.
    std::uint64_t ignored = 0;
    std::uint64_t caught = 0;
    std::uint64_t blocked = 0;
};

SignalMasks childSignalMasks() {
    test::TempDir dir;
    EXPECT_EQ(runToEnd({"sh", "-c", "exec cat /proc/self/status > \"$0\"", dir / "status"}), 0);
    SignalMasks masks;
    std::istringstream status(test::readFile(dir / "status"));
    for (std::string line; std::getline(status, line);) {
        const auto mask = [&] { return std::stoull(line.substr(line.find(':') + 1), nullptr, 16); };
        if (line.rfind("SigIgn:", 0) == 0) masks.ignored = mask();
        if (line.rfind("SigCgt:", 0) == 0) masks.caught = mask();
        if (line.rfind("SigBlk:", 0) == 0) masks.blocked = mask();
    }
    return masks;
}

// SIGHUP (1) gives 0x1, SIGINT (2) gives 0x2 and SIGTERM (15) gives 0x4000.
constexpr std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// A child keeps the dispositions the launcher was started with: a signal
// ignored then stays ignored; the launcher's own handlers go back to the
// default, and the mask starts empty.
TEST(Process, TheChildKeepsIgnoredSignalsAndNotTheLaunchersHandlers) {
    struct sigaction ignore {};
    struct sigaction fallback {};
    ignore.sa_handler = SIG_IGN;
    fallback.sa_handler = SIG_DFL;
    struct sigaction saved[3];
    const int signals[] = {SIGHUP, SIGINT, SIGTERM};
    // SIGHUP is ignored and SIGINT and SIGTERM are set to the default, each old disposition saved
    // for the end. SIGUSR1 is then blocked, so a blocked mask leaking into the child would show.
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], i == 0 ? &ignore : &fallback, &saved[i]);
    sigset_t usr1;
    sigset_t savedMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &savedMask);

    const std::uint64_t stops = bit(SIGHUP) | bit(SIGINT) | bit(SIGTERM);
    // Checked once without and once with StopSignalForwarding alive. In both runs the child must
    // show only SIGHUP ignored among the three, none caught, and an empty blocked mask.
    for (bool forwarding : {false, true}) {
        // Handles SIGINT and SIGTERM; SIGHUP, ignored, stays so.
        std::optional<platform::StopSignalForwarding> handlers;
        if (forwarding) handlers.emplace();
        const SignalMasks masks = childSignalMasks();
        EXPECT_EQ(masks.ignored & stops, bit(SIGHUP)) << forwarding;
        EXPECT_EQ(masks.caught & stops, 0u) << forwarding;
        EXPECT_EQ(masks.blocked, 0u) << forwarding;
    }

    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    // Restores the old mask and dispositions so that later tests in this process start as before.
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &saved[i], nullptr);
}

// A limit of 50 returns nullopt with the process still running. After SIGKILL, an unlimited wait
// reaps it as 137. A quick "exit 4" is returned within the limit, and pid -1 yields nullopt.
TEST(Process, WaitWithALimit) {
    const auto slow = platform::startProcess({"sleep", "30"}, std::nullopt, true);
    ASSERT_GT(slow.pid, 0);
    EXPECT_EQ(platform::waitForProcess(slow.pid, 50), std::nullopt);  // left running
    ::kill(static_cast<pid_t>(slow.pid), SIGKILL);
    EXPECT_EQ(platform::waitForProcess(slow.pid, std::nullopt), 128 + SIGKILL);

    const auto quick = platform::startProcess({"sh", "-c", "exit 4"}, std::nullopt, true);
    ASSERT_GT(quick.pid, 0);
    EXPECT_EQ(platform::waitForProcess(quick.pid, 20000), 4);
    EXPECT_EQ(platform::waitForProcess(-1, 0), std::nullopt);
}

}  // namespace
}  // namespace lumbrix
