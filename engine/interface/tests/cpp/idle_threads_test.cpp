// Idle engine threads sleep: the wait policy the engine library chooses must
// be the one the OpenMP run time actually uses. The run time reads its
// settings once, when it is initialised, so whether the choice takes effect
// depends on the order in which the dynamic loader initialises the engine's
// libraries. This test links neither the engine nor the run time: each case
// loads liblimnova.so into a fresh child process, as the JVM does, and reads
// the settings the run time prints (OMP_DISPLAY_ENV=verbose).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// What the run time printed to standard error while liblimnova.so was loaded
// in a child process with `environment` set.
std::string settings_printed_on_load(const Environment& environment) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        unsetenv("OMP_WAIT_POLICY");
        unsetenv("GOMP_SPINCOUNT");
        setenv("OMP_DISPLAY_ENV", "verbose", 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        dup2(pipe_ends[1], STDERR_FILENO);
        const bool loaded = dlopen(LIMNOVA_LIBRARY, RTLD_NOW | RTLD_LOCAL) != nullptr;
        _exit(loaded ? 0 : 3);
    }
    close(pipe_ends[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "library not loaded: " + printed;
    return printed;
}

// The value the run time printed for `setting`, as it printed it.
std::string printed_value(const std::string& printed, const std::string& setting) {
    const std::string key = "  " + setting + " = ";
    const size_t at = printed.find(key);
    if (at == std::string::npos) return "<not printed>";
    const size_t end = printed.find('\n', at);
    return printed.substr(at + key.size(), end - at - key.size());
}

TEST(IdleThreads, TheRunTimeUsesTheWaitPolicyTheEngineChose) {
    struct Case {
        const char* what;
        Environment environment;
        const char* policy;
        const char* spin_count;
    };
    const Case cases[] = {
        {"no choice of the user's: threads sleep at once", {}, "'PASSIVE'", "'0'"},
        {"the user's policy stands", {{"OMP_WAIT_POLICY", "active"}}, "'ACTIVE'", "'30000000000'"},
        {"the user's spin count stands", {{"GOMP_SPINCOUNT", "2000"}}, "'PASSIVE'", "'2000'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string printed = settings_printed_on_load(c.environment);
        EXPECT_EQ(printed_value(printed, "OMP_WAIT_POLICY"), c.policy) << printed;
        EXPECT_EQ(printed_value(printed, "GOMP_SPINCOUNT"), c.spin_count) << printed;
    }
}

}  // namespace
