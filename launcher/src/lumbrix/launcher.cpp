#include "lumbrix/launcher.h"

#include "lumbrix/command_line.h"
#include "lumbrix/config.h"
#include "lumbrix/java_discovery.h"
#include "lumbrix/output_files.h"
#include "lumbrix/sample_config.h"
#include "lumbrix/text.h"

#include <iostream>

namespace lumbrix {

namespace {

using platform::BoxStyle;

const char* trueOrFalse(bool value) { return value ? "true" : "false"; }

void printHelp() {
    // The console is the terminal the launcher was started from.
    for (const auto& line : helpLines()) std::cout << line << "\n";
    std::cout.flush();
}

// Reads the options one after the other; -log may consume the next argument.
class OptionReader {
public:
    explicit OptionReader(LauncherState& state) : state_(state), args_(state.commandLine) {}

    void readAll() {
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
    void config(const std::string& arg) { state_.configFile = arg.substr(2); }
    void sample(const std::string&) {
        writeSampleConfig();
        throw LauncherExit{0};
    }
    void quiet(const std::string&) { state_.quietMode = true; }
    void output(const std::string&) { state_.writeCommandFile = true; }
    void passExitCode(const std::string&) { state_.passExitCode = true; }
    void help(const std::string&) {
        printHelp();
        throw LauncherExit{0};
    }
    void version(const std::string&) { showMessage(state_, "Version", kVersion, false); }
    void log(const std::string&) {
        state_.logRequested = true;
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

void showConfigurationDebugOutput(const LauncherState& state) {
    if (state.debugMode == 0) return;
    debugBox(state, "MainClass is", state.mainclass.value_or(""));
    for (std::size_t i = 0; i < state.classPath.size(); ++i) {
        std::cout << "vmpath " << i << "=" << state.classPath[i] << "\n";
    }
    std::cout.flush();
}

// Starting the application (a child process, or the JVM in this process) is
// not built yet: the launch ends after the command line has been shown.
int startApplication(const std::string& what) {
    std::cerr << "lumbrix: " << what << " is not supported yet; nothing was started" << std::endl;
    return 0;
}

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
    if (platform::isAbsolutePath(program)) {
        state.launchDirectory = program.substr(0, program.rfind(platform::kDirSeparator));
        if (state.launchDirectory.empty()) state.launchDirectory = std::string(1, platform::kDirSeparator);
        platform::changeDirectory(state.launchDirectory);
    } else {
        state.launchDirectory = platform::currentDirectory().value_or("");
    }
    debugBox(state, "CWD", state.launchDirectory);
}

int launchJava(LauncherState& state) {
    if (!state.javalib.empty()) return startApplication("running the JVM inside the launcher");
    if (!state.javapath) {
        state.javapath = javaPathFromCurrentVersion(state);
        if (!state.javapath) return 2;
    }
    debugBox(state, "Javapath is", *state.javapath);
    const std::string commandLine = buildCommandLine(state);
    debugBox(state, "Starting dir", state.workingDir.value_or(""));
    if (state.logFileLocation && !state.logFileLocation->empty()) debugBox(state, "LogFile", *state.logFileLocation);
    debugBox(state, "Command Line is", commandLine);
    debugBox(state, "Show Console", trueOrFalse(state.showConsole));
    if (state.writeCommandFile) writeCommandFile(state, commandLine);
    if (state.showCmdLine) {
        std::cout << "#Version " << versionIdent << "\n#Command line=\n" << commandLine << std::endl;
    }
    return startApplication("starting the Java application");
}

std::optional<int> startLauncher(LauncherState& state) {
    resetState(state);
    state.programPath = state.commandLine.empty() ? std::string() : state.commandLine[0];
    readOptions(state);
    if (state.quietMode) state.debugMode = 0;
    showStartupDebugBoxes(state);
    setLaunchDirectory(state);
    if (loadMainConfig(state, state.programPath, state.launchDirectory) != 0) {
        debugBox(state, "LpCmdLine", boundedText("[" + state.programPath + "]", 1024));
        return 2;
    }
    showConfigurationDebugOutput(state);
    int result = launchJava(state);
    while (result == kRestartApplication) result = launchJava(state);
    if (result == kRestartLauncher) return std::nullopt;
    if (!state.passExitCode) return 0;
    debugBox(state, "Calling Post Quit Message With Code", std::to_string(result));
    return result;
}

int runLauncher(const std::vector<std::string>& arguments) {
    LauncherState state;
    state.commandLine = arguments;
    try {
        for (;;) {
            if (const auto code = startLauncher(state)) return *code;
        }
    } catch (const LauncherExit& exit) {
        return exit.code;
    }
}

}  // namespace lumbrix
