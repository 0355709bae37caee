/*
 * Drives one launcher run. startLauncher resets the state, reads the options, fixes the launch
 * directory, loads the configuration and calls launchJava. launchJava either runs the JVM in this
 * process, or builds a command line, starts Java as a child with stop-signal forwarding and waits
 * for it. Application restarts loop inside startLauncher and launcher restarts loop in
 * runLauncher, which also turns LauncherExit and ConfigurationRefused into the exit code.
 */
#include "lumbrix/launcher.h"

#include "lumbrix/command_line.h"
#include "lumbrix/config.h"
#include "lumbrix/in_process.h"
#include "lumbrix/java_discovery.h"
#include "lumbrix/output_files.h"
#include "lumbrix/sample_config.h"
#include "lumbrix/text.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include "lumbrix/std_streams.h"

namespace lumbrix {

namespace {

using platform::BoxStyle;

const char* trueOrFalse(bool value) { return value ? "true" : "false"; }

// Opens a console for the text and releases it afterwards.
void printHelp() {
    platform::openConsole();
    for (const auto& line : helpLines()) stdOut() << line << "\n";
    stdOut().flush();
    platform::releaseConsole();
}

// Reads the options one after the other; -log may consume the next argument.
class OptionReader {
public:
    // args_ refers to state.commandLine, so that vector must stay alive and unchanged while the
    // reader works.
    explicit OptionReader(LauncherState& state) : state_(state), args_(state.commandLine) {}

    void readAll() {
        // Starts at 1 to skip the program path. next_ moves past the argument before its handler
        // runs, so log can take the following argument by advancing next_ again.
        for (next_ = 1; next_ < args_.size();) read(args_[next_++]);
    }

private:
    struct Option {
        const char* text;
        bool exact;  // else: the argument begins with the text
        void (OptionReader::*apply)(const std::string& arg);
    };
    static const Option kOptions[];

    void read(const std::string& arg);

    void debug(const std::string&) { state_.debugMode = 1; }
    void define(const std::string& arg) { addVmParam(state_, substituteVars(state_, arg)); }
    void console(const std::string&) { state_.showConsole = true; }
    // Takes what follows -c in the same argument: "-cmy.config" gives "my.config". "-c my.config"
    // leaves configFile empty and passes my.config to the application.
    void config(const std::string& arg) { state_.configFile = arg.substr(2); }
    void sample(const std::string&) {
        writeSampleConfig();
        // LauncherExit stops option reading at once; runLauncher returns its code, so nothing is
        // launched.
        throw LauncherExit{0};
    }
    void quiet(const std::string&) { state_.quietMode = true; }
    void output(const std::string&) { state_.writeCommandFile = true; }
    void passExitCode(const std::string&) { state_.passExitCode = true; }
    void help(const std::string&) {
        printHelp();
        throw LauncherExit{0};
    }
    // Unlike -help and -sample, the launch goes on after the box.
    void version(const std::string&) { showMessage(state_, "Version", kVersion, false); }
    void log(const std::string&) {
        state_.logRequested = true;
        // A following argument that starts with "-" is left as the next option. Redirection starts
        // right away, so only later output reaches the log.
        if (next_ < args_.size() && !startsWith(args_[next_], "-")) state_.logFileName = args_[next_++];
        redirectOutputToLog(state_, state_.programPath);
    }

    LauncherState& state_;
    const std::vector<std::string>& args_;
    std::size_t next_ = 1;
};

// Tested in this order, case-sensitively; the first that matches decides.
const OptionReader::Option OptionReader::kOptions[] = {
    {"-d", true, &OptionReader::debug},
    {"-D", false, &OptionReader::define},
    {"-con", false, &OptionReader::console},
    {"-c", false, &OptionReader::config},
    {"-sample", false, &OptionReader::sample},
    {"-q", false, &OptionReader::quiet},
    {"-o", false, &OptionReader::output},
    {"-passExitCode", false, &OptionReader::passExitCode},
    {"-help", false, &OptionReader::help},
    {"-v", false, &OptionReader::version},
    {"-log", false, &OptionReader::log},
};

// Order matters because most entries are prefixes: -con comes before -c so it is not taken as a
// config path. An argument no entry matches, such as -debug (since -d is exact and -D is a
// different case), goes to the application in its original order.
void OptionReader::read(const std::string& arg) {
    for (const auto& option : kOptions) {
        if (option.exact ? arg == option.text : startsWith(arg, option.text)) {
            (this->*option.apply)(arg);
            return;
        }
    }
    state_.appArgs.push_back(arg);  // anything else is for the application
}

void showStartupDebugBoxes(const LauncherState& state) {
    debugBox(state, "Version", kVersion);
    debugBox(state, "LpCmdLine", boundedText("[" + state.programPath + "]", 1024));
    debugBox(state, "passExitCode", trueOrFalse(state.passExitCode));
}

// Prints the assembled class path one entry per line, numbered from 0, only in debug mode.
void showConfigurationDebugOutput(const LauncherState& state) {
    if (state.debugMode == 0) return;
    debugBox(state, "MainClass is", state.mainclass.value_or(""));
    const auto classPath = assembledClassPath(state);
    for (std::size_t i = 0; i < classPath.size(); ++i) {
        stdOut() << "vmpath " << i << "=" << classPath[i] << "\n";
    }
    stdOut().flush();
}

// The application counts as having failed to start when it ends with an error
// within this time and no log of its own tells more.
constexpr double kQuickFailureSeconds = 3.0;

// Shown unsigned, so a code of -1 reads 4294967295.
std::string exitCodeText(std::int64_t code) { return std::to_string(static_cast<std::uint32_t>(code)); }

// "Error launching Class": the application ended at once, or could not be
// started (then with the system's error number).
// Without any `mainclass` the box says that instead of naming an empty class.
void showLaunchError(const LauncherState& state, std::int64_t code) {
    const std::string what = state.mainclass ? "Error launching Class " + *state.mainclass
                                             : "No main class is configured in " + state.configPath;
    showMessage(state, "Error",
                what + "\n with Java " + state.javapath.value_or("") + ".\nError=" + exitCodeText(code), true);
}

bool isRestartCode(int code) { return code == kRestartApplication || code == kRestartLauncher; }

// The platform maps the eight-bit exit codes back to these.
static_assert(kRestartApplication == platform::kRestartApplicationCode);
static_assert(kRestartLauncher == platform::kRestartLauncherCode);

}  // namespace

const std::vector<std::string>& helpLines() {
    static const std::vector<std::string> lines = {
        std::string("Version: ") + kVersion,
        "\nlumbrix Options:",
        "-D\t\tAdd an additional -D flag to the JVM",
        "-c\t\tSpecify a custom config file. Otherwise, the name of the lumbrix exe will be used, substituting .exe "
        "with .config",
        "-con\t\tThe same as specifying showConsole true in the config file.",
        "-log [file]\tRedirect stdout and sterr to a log. Places it in tmp, unless file is specified.",
        "-sample\t\tWrite a sample config file",
        "-q\t\tEnable quiet mode. Suppresses any popups or dialogs (such as \"Exited with nonzero exit code\"). "
        "Useful for running in headless mode.",
        "-o\t\tWrites the generated command line to lumbrix.out",
        "-help\t\tPrints this message to console.",
        "-v\t\tDisplays the version number.",
        "-passExitCode\tIf the process launches and terminates, this flag causes lumbrix to exit with the same exit "
        "code (thus passing the exit code). Useful in scripts that require the exit code from the Java Application.",
    };
    return lines;
}

void readOptions(LauncherState& state) { OptionReader(state).readAll(); }

void setLaunchDirectory(LauncherState& state) {
    const std::string& program = state.programPath;
    // An absolute program path gives its directory, which also becomes the current directory. When
    // the only separator is the first character, the empty prefix becomes the separator itself. A
    // relative path keeps the current directory.
    if (platform::isAbsolutePath(program)) {
        state.launchDirectory = program.substr(0, program.rfind(platform::kDirSeparator));
        if (state.launchDirectory.empty()) state.launchDirectory = std::string(1, platform::kDirSeparator);
        platform::changeDirectory(state.launchDirectory);
    } else {
        state.launchDirectory = platform::currentDirectory().value_or("");
    }
    debugBox(state, "CWD", state.launchDirectory);
}

void reportUnexpectedEnd(const LauncherState& state, int code, double elapsedSeconds) {
    // With a log location, only that decides: a Yes/No box offers the log, except in quiet mode.
    // Without one, the launch error box shows only when the child ended within
    // kQuickFailureSeconds.
    if (state.logFileLocation && !state.logFileLocation->empty()) {
        if (state.quietMode) return;
        const std::string name = state.appname && !state.appname->empty() ? *state.appname : "Application";
        const std::string text =
            boundedText(name + " has closed in an unexpected way. Would you like to view the log file?\n\nLog file "
                               "location:" + *state.logFileLocation +
                            "\n\nJava returned the following error code: " + exitCodeText(code),
                        1024);
        if (platform::messageBox("Unexpected Close", text, BoxStyle::YesNoError) != platform::BoxAnswer::Yes) return;
        // The file the application writes: the value as it received it.
        const std::string path = unquotedValue(*state.logFileLocation);
        if (!platform::openDocument(path)) stdErr() << "Unable to open the log file " << path << endLine;
        return;
    }
    if (elapsedSeconds < kQuickFailureSeconds) showLaunchError(state, code);
}

int launchJava(LauncherState& state) {
    // A configured javalib takes the in-process route and skips everything below, including
    // stop-signal forwarding.
    if (!state.javalib.empty()) return launchInProcess(state);
    if (!state.javapath) {
        // With no javapath configured, the registry's current version supplies it; without one,
        // the launch ends with 2.
        state.javapath = javaPathFromCurrentVersion(state);
        if (!state.javapath) return 2;
    }
    debugBox(state, "Javapath is", *state.javapath);
    const auto program = commandLineJavaPath(*state.javapath);
    if (!program) {
        showLaunchError(state, EINVAL);
        return 2;
    }
    // javapath is replaced before buildCommandLine reads the state, and the javaw test below
    // checks this form.
    state.javapath = *program;
    const std::string commandLine = buildCommandLine(state);
    std::optional<std::string> startingDir;
    if (state.workingDir) startingDir = unquotedValue(*state.workingDir);
    debugBox(state, "Starting dir", state.workingDir.value_or(""));
    if (state.logFileLocation && !state.logFileLocation->empty()) debugBox(state, "LogFile", *state.logFileLocation);
    debugBox(state, "Command Line is", commandLine);
    const auto started = std::chrono::steady_clock::now();
    debugBox(state, "Show Console", trueOrFalse(state.showConsole));
    // A console is opened only for a path without javaw and outside debug mode.
    if (state.showConsole && state.javapath->find("javaw") == std::string::npos && state.debugMode == 0) {
        platform::openConsole();
    }
    if (state.writeCommandFile) writeCommandFile(state, commandLine);
    if (state.showCmdLine) {
        stdOut() << "#Version " << versionIdent << "\n#Command line=\n" << commandLine << endLine;
    }

    // The child's arguments are read from the command line by the run-time's
    // rules, as the Java launcher of the runtime would read them.
    const auto arguments = parseCommandLine(commandLine, true).arguments;
    // From before the start: a stop signal that comes meanwhile reaches the
    // child as soon as it exists.
    platform::StopSignalForwarding stopSignals;
    const platform::ProcessStart child = platform::startProcess(arguments, startingDir, state.logRequested);
    if (child.pid < 0) {
        // A signal received before the failed start is still recorded, so startLauncher ends with
        // it rather than restarting.
        state.stopSignal = stopSignals.received();
        if (state.debugMode != 0) stdOut() << "CreateProcess ret 0, exitCode=" << child.error << endLine;
        showLaunchError(state, child.error);
        return 2;
    }
    stopSignals.forwardTo(child.pid);
    if (state.showConsole && state.consoleTitle && !state.consoleTitle->empty()) {
        platform::setConsoleTitle(*state.consoleTitle);
    }
    std::optional<std::int32_t> waitMillis;
    // A wait limit is passed only when neither keepalive nor passExitCode is set; passExitCode
    // needs the child's own exit code.
    if (!state.keepalive && !state.passExitCode) waitMillis = state.keepaliveMillis;
    const auto code = platform::waitForProcess(child.pid, waitMillis);
    state.stopSignal = stopSignals.received();
    if (!code) return 0;  // the application runs on by itself
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // An application stopped on request did not close unexpectedly.
    if (*code != 0 && !isRestartCode(*code) && state.stopSignal == 0) reportUnexpectedEnd(state, *code, elapsed);
    if (state.debugMode != 0) stdOut() << "CreateProcess ret 1, exitCode=" << exitCodeText(*code) << endLine;
    return *code;
}

std::optional<int> startLauncher(LauncherState& state) {
    // resetState runs on every round, so a launcher restart reads the options and the
    // configuration afresh from commandLine.
    resetState(state);
    state.programPath = state.commandLine.empty() ? std::string() : state.commandLine[0];
    readOptions(state);
    // Applied after all options, so -q wins over -d in either order.
    if (state.quietMode) state.debugMode = 0;
    showStartupDebugBoxes(state);
    setLaunchDirectory(state);
    if (loadMainConfig(state, state.programPath, state.launchDirectory) != 0) {
        debugBox(state, "LpCmdLine", boundedText("[" + state.programPath + "]", 1024));
        return 2;
    }
    showConfigurationDebugOutput(state);
    int result = launchJava(state);
    while (result == kRestartApplication && state.stopSignal == 0) result = launchJava(state);
    if (state.stopSignal != 0) {
        // Stopped by a signal: no restart; the application's result, or what
        // a process ended by that signal reports.
        return state.passExitCode ? result : 128 + state.stopSignal;
    }
    if (result == kRestartLauncher) return std::nullopt;
    // Without passExitCode every other ending, including a failed start that returned 2, gives 0.
    if (!state.passExitCode) return 0;
    debugBox(state, "Calling Post Quit Message With Code", std::to_string(result));
    return result;
}

// Repeats startLauncher with the same state until it yields a code. A LauncherExit thrown from
// anywhere, such as failRequiredJava or -help, ends the run with its code. A refused configuration
// is printed, shown in a box and mapped to kConfigurationRefusedCode.
int runLauncher(const std::vector<std::string>& arguments) {
    LauncherState state;
    state.commandLine = arguments;
    try {
        for (;;) {
            if (const auto code = startLauncher(state)) return *code;
        }
    } catch (const LauncherExit& exit) {
        return exit.code;
    } catch (const ConfigurationRefused& refused) {
        stdOut() << refused.text << endLine;
        showMessage(state, kConfigurationRefusedCaption, refused.text, true);
        return kConfigurationRefusedCode;
    }
}

}  // namespace lumbrix
