// Helpers for the launcher's tests: temporary directories, environment
// guards, the message-box record file and running the real executable.
#pragma once

#include "lumbrix/launcher_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// The result of a run of the launcher executable.
struct ProgramRun {
    int exitCode = -1;  // the low eight bits, as a parent on this system sees them
    long pid = 0;
    std::string out;
    std::string err;
    std::vector<Box> boxes;
    std::vector<Box> events;  // console and open records
    double seconds = 0;       // how long the launcher ran
};

// Runs the launcher with `argv0` as its program path, in `cwd`, with exactly
// the environment given (plus the sanitizers' options).
inline ProgramRun runLauncher(const std::string& argv0, const std::vector<std::string>& args, const fs::path& cwd,
                       std::map<std::string, std::string> env = {}) {
    TempDir capture;
    const std::string outFile = capture / "stdout";
    const std::string errFile = capture / "stderr";
    const std::string uiFile = capture / "ui.log";
    env.emplace("LUMBRIX_UI_LOG", uiFile);
    env.emplace("LUMBRIX_REGISTRY", capture / "no-registry.reg");
    env.emplace("TMPDIR", capture.path().string());
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.emplace(name, value);
    }
    std::vector<std::string> argStrings{argv0};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& s : argStrings) argv.push_back(s.data());
    for (auto& s : envStrings) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    ProgramRun run;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) _exit(126);
        ::execve(LUMBRIX_EXECUTABLE, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.pid = pid;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    run.boxes = parseBoxes(readFile(uiFile));
    run.events = parseEvents(readFile(uiFile));
    return run;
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
