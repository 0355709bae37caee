// Helpers for the launcher's tests: temporary directories, environment
// guards, the message-box record file and running the real executable.
#pragma once

#include "lumbrix/launcher_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lumbrix::test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string dataFile(const std::string& name) { return readFile(fs::path(LUMBRIX_TEST_DATA) / name); }

// A fresh directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "lumbrix-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Sets (or with none, removes) an environment variable for a scope.
class EnvVar {
public:
    EnvVar(const std::string& name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name.c_str())) old_ = old;
        set(value);
    }
    ~EnvVar() { set(old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    std::string name_;
    std::optional<std::string> old_;
};

// Makes a directory current for a scope.
class CurrentDir {
public:
    explicit CurrentDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CurrentDir() { fs::current_path(old_); }
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    fs::path old_;
};

// One message box as the platform layer records it.
struct Box {
    std::string style;
    std::string caption;
    std::string text;
    bool operator==(const Box& other) const {
        return style == other.style && caption == other.caption && text == other.text;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "{" << box.style << " | " << box.caption << " | " << box.text << "}";
}

inline std::string unescapeField(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        const char c = field[++i];
        text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return text;
}

// Every record of the user-interface log: message boxes, and the console and
// the files opened for the user (style "console" or "open").
inline std::vector<Box> parseRecords(const std::string& records) {
    std::vector<Box> boxes;
    std::istringstream in(records);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t begin = 0;
        for (std::size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1) {
            fields.push_back(line.substr(begin, tab - begin));
        }
        fields.push_back(line.substr(begin));
        if (fields.size() < 3) {
            ADD_FAILURE() << "bad box record: " << line;
            continue;
        }
        boxes.push_back({fields[0], unescapeField(fields[1]), unescapeField(fields[2])});
    }
    return boxes;
}

inline bool isBoxRecord(const Box& record) { return record.style != "console" && record.style != "open"; }

inline std::vector<Box> parseBoxes(const std::string& records) {
    std::vector<Box> boxes;
    for (auto& record : parseRecords(records)) {
        if (isBoxRecord(record)) boxes.push_back(std::move(record));
    }
    return boxes;
}

// The console and open records.
inline std::vector<Box> parseEvents(const std::string& records) {
    std::vector<Box> events;
    for (auto& record : parseRecords(records)) {
        if (!isBoxRecord(record)) events.push_back(std::move(record));
    }
    return events;
}

// Records the message boxes shown while it lives (in this process).
class BoxRecorder {
public:
    BoxRecorder() : file_(dir_ / "ui.log"), env_("LUMBRIX_UI_LOG", file_) {}
    std::vector<Box> boxes() const { return parseBoxes(readFile(file_)); }

private:
    TempDir dir_;
    std::string file_;
    EnvVar env_;
};

// How long a test waits for an event that comes in well under a second on a
// quiet machine (a process ending, output appearing): generous, so that a
// heavily loaded machine or the sanitizer build only makes the wait longer.
inline constexpr std::chrono::seconds kEventDeadline{60};
// How long a whole launcher run may take before the test counts it as hung.
inline constexpr std::chrono::seconds kRunDeadline{180};

// Polls `ready` every few milliseconds until it holds or `deadline` passes;
// returns whether it held.
template <typename Ready>
bool waitUntil(Ready ready, std::chrono::steady_clock::duration deadline = kEventDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        ::usleep(5000);
    }
}

// The result of a run of the launcher executable.
struct ProgramRun {
    int exitCode = -1;  // the low eight bits, as a parent on this system sees them
    long pid = 0;
    std::string out;
    std::string err;
    std::vector<Box> boxes;
    std::vector<Box> events;  // console and open records
    double seconds = 0;       // how long the launcher ran
    // Under LaunchSetup::measured: the launcher's peak resident memory and
    // its CPU time (user and system); -1 otherwise.
    long peakResidentKiB = -1;
    double cpuSeconds = -1;
    // Where standard output went; it stays while the run is kept, since an
    // application the launcher left running may still write to it.
    std::shared_ptr<TempDir> capture;

    std::string outFile() const { return *capture / "stdout"; }

    // Waits until standard output (re-read) contains `text`; false when it
    // does not within kEventDeadline.
    bool awaitOutput(const std::string& text) {
        return waitUntil([&] {
            out = readFile(outFile());
            return out.find(text) != std::string::npos;
        });
    }
};

// How the test starts the launcher beyond its arguments and environment.
struct LaunchSetup {
    // Through a small helper that measures its peak memory and CPU time.
    bool measured = false;
    // When given: the launcher leads a process group of its own and starts
    // with these signals ignored (as under nohup, or in a script's background
    // job) and SIGHUP, SIGINT and SIGTERM otherwise at their default.
    std::optional<std::vector<int>> ignoredSignals;
};

// The launcher executable running as a child of the test.
class LauncherProcess {
public:
    // Starts the launcher with `argv0` as its program path, in `cwd`, with
    // exactly the environment given (plus the sanitizers' options).
    LauncherProcess(const std::string& argv0, const std::vector<std::string>& args, const fs::path& cwd,
                    std::map<std::string, std::string> env, const LaunchSetup& setup = {})
        : capture_(std::make_shared<TempDir>()), measured_(setup.measured) {
        const std::string outFile = *capture_ / "stdout";
        const std::string errFile = *capture_ / "stderr";
        env.emplace("LUMBRIX_UI_LOG", *capture_ / "ui.log");
        env.emplace("LUMBRIX_REGISTRY", *capture_ / "no-registry.reg");
        env.emplace("TMPDIR", capture_->path().string());
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env.emplace(name, value);
        }
        std::vector<std::string> argStrings{argv0};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::string program = LUMBRIX_EXECUTABLE;
        if (measured_) {
            program = LUMBRIX_MEASURED_RUN;
            argStrings.insert(argStrings.begin(), {program, *capture_ / "measured", LUMBRIX_EXECUTABLE});
        }
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& s : argStrings) argv.push_back(s.data());
        for (auto& s : envStrings) envp.push_back(s.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        started_ = std::chrono::steady_clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) {
                _exit(126);
            }
            if (setup.ignoredSignals) {
                ::setpgid(0, 0);
                for (int signal : {SIGHUP, SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
                for (int signal : *setup.ignoredSignals) ::signal(signal, SIG_IGN);
            }
            ::execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
    }
    ~LauncherProcess() {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const { return readFile(*capture_ / "stdout"); }

    // Waits for the launcher to end (a launcher still running after
    // kRunDeadline is killed and the test fails) and collects what it did.
    ProgramRun finish() {
        ProgramRun run;
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, kRunDeadline);
        if (!ended) {
            ADD_FAILURE() << "the launcher did not end within " << kRunDeadline.count() << " s";
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        finished_ = true;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        run.pid = pid_;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        run.capture = capture_;
        run.out = readFile(*capture_ / "stdout");
        run.err = readFile(*capture_ / "stderr");
        if (measured_) {
            std::istringstream figures(readFile(*capture_ / "measured"));
            long userMicros = 0;
            long systemMicros = 0;
            if (figures >> run.peakResidentKiB >> userMicros >> systemMicros) {
                run.cpuSeconds = static_cast<double>(userMicros + systemMicros) / 1e6;
            } else {
                ADD_FAILURE() << "no figures from the measured run";
            }
        }
        const std::string records = readFile(*capture_ / "ui.log");
        run.boxes = parseBoxes(records);
        run.events = parseEvents(records);
        return run;
    }

private:
    std::shared_ptr<TempDir> capture_;
    bool measured_ = false;
    pid_t pid_ = -1;
    bool finished_ = false;
    std::chrono::steady_clock::time_point started_;
};

// Runs the launcher to its end (see LauncherProcess).
inline ProgramRun runLauncher(const std::string& argv0, const std::vector<std::string>& args, const fs::path& cwd,
                              std::map<std::string, std::string> env = {}, const LaunchSetup& setup = {}) {
    return LauncherProcess(argv0, args, cwd, std::move(env), setup).finish();
}

// Catches the end of the process that the launcher asks for.
template <typename Action>
std::optional<int> exitCodeOf(Action action) {
    try {
        action();
    } catch (const LauncherExit& exit) {
        return exit.code;
    }
    return std::nullopt;
}

}  // namespace lumbrix::test
