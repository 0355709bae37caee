// The launcher's record of settings, lists and flags, and its message boxes.
#pragma once

#include "lumbrix/platform/platform.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumbrix {

// The version number, and the text that identifies the build in the files the
// launcher writes.
extern const char* const kVersion;
extern const char* const versionIdent;

// Asks for the end of the process with `code`. Thrown where the launcher ends
// the process in the middle of its work (sample written, command file written,
// no Java for the requested version); the start-up catches it and returns the
// code from main.
struct LauncherExit {
    int code;
};

// Everything the launcher knows. One instance lives for the whole process;
// resetState brings it back to its initial values at the start and at every
// restart of the launcher.
struct LauncherState {
    LauncherState();

    // VM parameters: names in the order they were added (a name may repeat),
    // and the latest value given to each name with "=".
    std::vector<std::string> vmParamNames;
    std::map<std::string, std::string> vmParamValues;
    // Class-path entries: those added at the end in the order read, and those
    // put in front in the order read (the last read stands first). The list is
    // assembled once, by assembledClassPath, so a prepend costs no more than an
    // append.
    std::vector<std::string> classPath;
    std::vector<std::string> prependedClassPath;
    // Arguments for the main class, from the command line and `argument`.
    std::vector<std::string> appArgs;

    std::optional<std::string> javapath;  // heads the command line, normally quoted
    std::optional<std::string> mainclass;
    std::optional<std::string> javaVersion;
    std::optional<std::string> appname;
    std::optional<std::string> consoleTitle;
    std::optional<std::string> workingDir;
    std::optional<std::string> outputFile;  // stored by `outputFile`; nothing reads it
    std::optional<std::string> configFile;  // the path given with -c

    int debugMode = 0;
    bool quietMode = false;
    bool showConsole = false;
    bool writeCommandFile = false;
    bool passExitCode = false;
    bool keepalive = false;
    bool showCmdLine = true;
    std::int32_t keepaliveMillis = 3000;

    std::map<std::string, std::string> configVars;
    std::int32_t percentRam = -1;  // -1: not set
    std::optional<std::string> logFileLocation;  // value of -DLOGFILE
    std::string launchDirectory;
    std::string configPath;  // the main configuration file, once its path is formed
    std::string javalib;  // not empty: run the JVM inside the launcher's process

    // The program's arguments (the program path first); kept over a reset so a
    // restart reads the same options again.
    std::vector<std::string> commandLine;
    std::string programPath;

    bool logRequested = false;
    std::string logFileName;
    bool logOpened = false;  // kept over a reset: the redirection stays
    std::int32_t vmExitStatus = 0;

    // Files being read, outermost first; an include of one of them is skipped.
    std::vector<platform::FileIdentity> includeChain;
    // Files read through `include` since the main configuration was opened.
    std::size_t includeReads = 0;
    // The bytes of configuration files read, the main one and its includes.
    platform::LoadBudget configLoad{0, "the configuration with its includes"};

    // The signal (SIGINT, SIGTERM or SIGHUP) that asked the launcher to stop
    // while it waited for the application; 0 when none came.
    int stopSignal = 0;

    std::size_t appArgCount() const { return appArgs.size(); }
};

void resetState(LauncherState& state);

// The launcher's message box: information style, or the error icon when
// `error` is set; nothing in quiet mode.
void showMessage(const LauncherState& state, const std::string& caption, const std::string& text, bool error);

// A box with only an OK button that quiet mode suppresses.
void showPlainUnlessQuiet(const LauncherState& state, const std::string& caption, const std::string& text);

// A box that only debug mode shows.
void debugBox(const LauncherState& state, const std::string& caption, const std::string& text,
              platform::BoxStyle style = platform::BoxStyle::Plain);

// The application's name in messages: `appname` when set and not empty,
// otherwise the main class (empty when neither is set).
std::string applicationName(const LauncherState& state);

}  // namespace lumbrix
