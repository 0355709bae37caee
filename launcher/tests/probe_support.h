// Running the launcher on the probe application (tests/java) and reading what
// the probe reported.
#pragma once

#include "test_support.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace lumbrix::test {

inline const std::string kJavaHome = LUMBRIX_JAVA_HOME;
inline const std::string kJava = kJavaHome + "/bin/java";
inline const std::string kJvmLibrary = kJavaHome + "/lib/server/libjvm.so";
inline const std::string kProbeJar = LUMBRIX_PROBE_JAR;
inline const std::string kProbeClass = "lumbrix.probe.Probe";

// What the probe reported about one run.
struct ProbeRun {
    int number = 0;
    long pid = 0;
    std::vector<std::string> vmOptions;
    std::vector<std::string> properties;  // "name=value", sorted by name
    std::string classPath;
    std::string cwd;
    std::map<std::string, std::string> env;  // the LX_ variables
    std::vector<std::string> args;
    std::vector<int> ignoredSignals;
    bool complete = false;  // the report's last line was seen
};

inline std::vector<ProbeRun> parseProbeOutput(const std::string& text) {
    std::vector<ProbeRun> runs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("probe ", 0) != 0) continue;
        const std::size_t blank = line.find(' ', 6);
        const std::string kind = line.substr(6, blank == std::string::npos ? std::string::npos : blank - 6);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (kind == "run") {
            runs.emplace_back();
            runs.back().number = std::stoi(value);
            continue;
        }
        if (runs.empty()) continue;
        ProbeRun& run = runs.back();
        if (kind == "pid") run.pid = std::stol(value);
        else if (kind == "vmoption") run.vmOptions.push_back(value);
        else if (kind == "property") run.properties.push_back(value);
        else if (kind == "classpath") run.classPath = value;
        else if (kind == "cwd") run.cwd = value;
        else if (kind == "env") run.env[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
        else if (kind == "arg") run.args.push_back(value);
        else if (kind == "ignored") {
            std::istringstream numbers(value);
            for (int signal = 0; numbers >> signal;) run.ignoredSignals.push_back(signal);
        }
        else if (kind == "end") run.complete = true;
    }
    return runs;
}

// How often the configuration was read: each read appends "x/" to LX_READS
// (see kReadCounterLine), which the last run of the probe reports.
inline int configurationReads(const std::vector<ProbeRun>& runs) {
    if (runs.empty()) return -1;
    const auto found = runs.back().env.find("LX_READS");
    if (found == runs.back().env.end()) return 0;
    int reads = 0;
    for (std::size_t pos = 0; (pos = found->second.find("x/", pos)) != std::string::npos; pos += 2) ++reads;
    return reads;
}

inline const std::string kReadCounterLine = "setenv LX_READS=x/$LX_READS\n";

// A keep-alive wait long enough for any JVM start on a loaded machine.
inline const std::string kGenerousWait = "keepalive false 60\n";

// Sanitizer settings for a launcher that runs the JVM in its own process: the
// JVM handles SIGSEGV itself and keeps memory to the end.
inline const std::map<std::string, std::string> kInProcessEnv = {
    {"ASAN_OPTIONS", "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"},
};

// A directory with the probe's script and the launcher's configuration.
class ProbeDir {
public:
    // One action per run ("exit 3", "sleep 100 return", ...).
    void script(const std::vector<std::string>& actions) const {
        std::string text;
        for (const auto& action : actions) text += action + "\n";
        writeFile(dir_ / "script", text);
    }

    // The configuration of a child-process launch of the probe, then `extra`.
    // The launcher waits for the probe up to kGenerousWait (not the default
    // 3 seconds, which a loaded machine can spend on starting the JVM alone).
    std::string childConfig(const std::string& extra = "") const {
        return defaultWaitChildConfig(kGenerousWait + extra);
    }

    // The same with the launcher's default wait.
    std::string defaultWaitChildConfig(const std::string& extra = "") const {
        return "javapath " + kJava + "\nmainclass " + kProbeClass + "\naddjar " + kProbeJar +
               "\nvmparam -Dprobe.script=" + (dir_ / "script") + "\n" + kReadCounterLine + extra;
    }

    // The configuration of an in-process launch of the probe, then `extra`.
    std::string inProcessConfig(const std::string& extra = "") const {
        return "javalib " + kJvmLibrary + "\nmainclass " + kProbeClass + "\naddjar " + kProbeJar +
               "\nvmparam -Dprobe.script=" + (dir_ / "script") + "\n" + kReadCounterLine + extra;
    }

    void config(const std::string& text) const { writeFile(dir_ / "lumbrix.config", text); }

    ProgramRun run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) const {
        return runLauncher("lumbrix", args, dir_.path(), std::move(env));
    }

    const TempDir& dir() const { return dir_; }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
};

}  // namespace lumbrix::test
