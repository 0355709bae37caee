/*
 * Reads the launcher's configuration. loadMainConfig picks the path, given or derived from the
 * program name, records it as a VM parameter and reads it. readConfigFile reads the file line by
 * line, and processConfigLine substitutes %name% references before handing each line to the first
 * matching directive, which updates LauncherState. The include directive re-enters readConfigFile;
 * includeChain, includeReads and the configLoad passed to TextFile::open are shared across that
 * recursion. ConfigurationRefused and LauncherExit pass out to the caller.
 */
#include "lumbrix/config.h"

#include "lumbrix/command_line.h"
#include "lumbrix/directories.h"
#include "lumbrix/env_expansion.h"
#include "lumbrix/java_discovery.h"
#include "lumbrix/text.h"

#include <algorithm>
#include <climits>
#include "lumbrix/std_streams.h"

namespace lumbrix {

namespace {

using platform::BoxStyle;

std::string expandedQuoted(const LauncherState& state, const std::string& arg) {
    return expandEnvVars(state, arg, true);
}

std::string expandedPlain(const LauncherState& state, const std::string& arg) {
    return expandEnvVars(state, arg, false);
}

void defineVariable(LauncherState& state, const std::string& arg) {
    const std::size_t equals = arg.find('=');
    if (equals == std::string::npos) {
        stdOut() << "Attempted to parse invalid var line: " << arg << endLine;
        debugBox(state, "Attempted to parse var without =", arg, BoxStyle::Error);
        return;
    }
    const std::string name = arg.substr(0, equals);
    if (name.find('%') != std::string::npos) {
        stdOut() << "Defined unusable variable name: " << name << endLine;
        debugBox(state, "Defined unusuable variable name", name, BoxStyle::Error);
    }
    // The value was already substituted when the line was read, and a later definition replaces
    // it. A name containing "%" is stored but cannot be referenced, because a reference ends at
    // the next "%".
    state.configVars[name] = arg.substr(equals + 1);
}

void setKeepalive(LauncherState& state, const std::string& arg) {
    const auto words = splitWords(arg);
    if (words.empty()) return;
    // "true" matches in any letter case; any other first word turns keepalive off, and a second
    // word sets the wait, so "false 30" gives 30000 ms.
    if (toLowerCopy(words[0]) == "true") {
        state.keepalive = true;
        return;
    }
    state.keepalive = false;
    if (words.size() < 2) return;
    // Seconds whose milliseconds do not fit the wait (or are negative) are
    // refused like a word that is no number.
    const auto seconds = readDecimal(words[1]);
    if (!seconds) return;
    // The bound is 2147483 seconds, the largest value whose product with 1000 fits in int32.
    if (*seconds < 0 || *seconds > INT32_MAX / 1000) {
        debugBox(state, "Keepalive Refused",
                 "keepalive " + arg + "\nThe wait must be from 0 to " + std::to_string(INT32_MAX / 1000) +
                     " seconds; it stays " + std::to_string(state.keepaliveMillis) + " milliseconds.",
                 BoxStyle::Error);
        return;
    }
    state.keepaliveMillis = static_cast<std::int32_t>(*seconds * 1000);
    stdOut() << state.keepaliveMillis << endLine;
}

void setPercentRam(LauncherState& state, const std::string& arg) {
    const auto value = readDecimal(arg);
    // A non-number or a value outside int32 leaves percentRam as it was; a negative value disables
    // the heap limit.
    if (value && *value >= INT32_MIN && *value <= INT32_MAX) state.percentRam = static_cast<std::int32_t>(*value);
}

void setEnvironment(LauncherState& state, const std::string& arg) {
    const std::size_t equals = arg.find('=');
    if (equals == std::string::npos) return;
    const std::string name = arg.substr(0, equals);
    const std::string value = arg.substr(equals + 1);
    debugBox(state, name, value);
    // The debug box shows the raw value; only the environment receives the expanded one.
    platform::setEnv(name, expandedPlain(state, value));
}

void setJavaVersion(LauncherState& state, const std::string& arg) {
    state.javaVersion = expandedPlain(state, arg);
    const auto path = javaPathForVersion(state);
    // javapath changes only on success; a missing or empty path ends the launcher with code 5.
    if (!path || path->empty()) throw LauncherExit{5};
    state.javapath = path;
}

void prependClassPath(LauncherState& state, const std::string& entry) {
    state.prependedClassPath.push_back(entry);
}

// kDirectives matches by prefix, so "prependjars" must precede "prependjar" and "addjars" must
// precede "addjar"; a line "varx a=b" still applies var.
struct Directive {
    const char* keyword;
    void (*apply)(LauncherState& state, const std::string& arg);
};

// Tested in this order; a line belongs to the first keyword it begins with.
const Directive kDirectives[] = {
    {"vmparam", [](LauncherState& s, const std::string& a) { addVmParam(s, a); }},
    {"javapath", [](LauncherState& s, const std::string& a) { s.javapath = expandedQuoted(s, a); }},
    {"prependjars", [](LauncherState& s, const std::string& a) { prependClassPath(s, expandedQuoted(s, a) + "/*"); }},
    {"prependpath", [](LauncherState& s, const std::string& a) { prependClassPath(s, expandedQuoted(s, a)); }},
    {"prependjar", [](LauncherState& s, const std::string& a) { prependClassPath(s, expandedQuoted(s, a)); }},
    {"mainclass", [](LauncherState& s, const std::string& a) { s.mainclass = expandedPlain(s, a); }},
    {"appname", [](LauncherState& s, const std::string& a) { s.appname = expandedPlain(s, a); }},
    {"javaVersion", setJavaVersion},
    {"addjars", [](LauncherState& s, const std::string& a) { addJarFolder(s, expandedQuoted(s, a)); }},
    {"addpath", [](LauncherState& s, const std::string& a) { s.classPath.push_back(expandedQuoted(s, a)); }},
    {"addjar", [](LauncherState& s, const std::string& a) { s.classPath.push_back(expandedQuoted(s, a)); }},
    {"argument", [](LauncherState& s, const std::string& a) { s.appArgs.push_back(a); }},
    {"include", [](LauncherState& s, const std::string& a) { readConfigFile(s, expandedPlain(s, a)); }},
    {"consoleTitle", [](LauncherState& s, const std::string& a) { s.consoleTitle = expandedQuoted(s, a); }},
    {"workingDir", [](LauncherState& s, const std::string& a) { s.workingDir = expandedQuoted(s, a); }},
    {"outputFile", [](LauncherState& s, const std::string& a) { s.outputFile = expandedQuoted(s, a); }},
    {"showConsole", [](LauncherState& s, const std::string& a) { s.showConsole = toLowerCopy(a) == "true"; }},
    {"setenv", setEnvironment},
    {"keepalive", setKeepalive},
    {"addToPath", [](LauncherState& s, const std::string& a) { extendVmParam(s, a, PathEnd::Append); }},
    {"prependToPath", [](LauncherState& s, const std::string& a) { extendVmParam(s, a, PathEnd::Prepend); }},
    {"var", defineVariable},
    {"percentRam", setPercentRam},
    {"createDir", [](LauncherState&, const std::string& a) { createDirectories(a); }},
    {"javalib", [](LauncherState& s, const std::string& a) { s.javalib = expandedPlain(s, a); }},
    {"rmvmparam", [](LauncherState& s, const std::string& a) { removeVmParams(s, a); }},
    {"showCmdLine", [](LauncherState& s, const std::string& a) { s.showCmdLine = toLowerCopy(a) == "true"; }},
};

// Leaves a file's identity in the include chain while the file is read.
class IncludeGuard {
public:
    IncludeGuard(LauncherState& state, const platform::FileIdentity& identity) : state_(state) {
        state_.includeChain.push_back(identity);
    }
    // Pops on unwinding too, so the chain stays balanced when a nested read throws.
    ~IncludeGuard() { state_.includeChain.pop_back(); }
    IncludeGuard(const IncludeGuard&) = delete;
    IncludeGuard& operator=(const IncludeGuard&) = delete;

private:
    LauncherState& state_;
};

std::string configPathFromProgram(const std::string& programPath, const std::string& launchDirectory) {
    // With no separator, rfind gives npos and npos+1 is 0, so the whole path is the base;
    // "/app/app" in "/app" gives "/app/app.config".
    std::string base = programPath.substr(programPath.rfind(platform::kDirSeparator) + 1);
    const std::string exe = ".exe";
    if (base.size() >= exe.size() && base.compare(base.size() - exe.size(), exe.size(), exe) == 0) {
        base.resize(base.size() - exe.size());
    }
    std::string path = launchDirectory;
    // A separator is added only when missing; an empty launch directory yields a bare relative
    // name.
    if (!path.empty() && path.back() != platform::kDirSeparator) path += platform::kDirSeparator;
    return path + base + ".config";
}

}  // namespace

std::string substituteVars(const LauncherState& state, const std::string& text) {
    std::string result = text;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = result.find('%', pos);
        if (open == std::string::npos) break;
        const std::size_t close = result.find('%', open + 1);
        if (close == std::string::npos) break;
        // "%%" becomes one "%" and scanning resumes after it, so "100%%" reads "100%".
        if (close == open + 1) {
            result.erase(close, 1);
            pos = open + 1;
            continue;
        }
        const std::string name = result.substr(open + 1, close - open - 1);
        const auto var = state.configVars.find(name);
        if (var == state.configVars.end()) {
            // An unknown name stays literal; scanning resumes after its closing "%", so that "%"
            // never opens a reference.
            pos = close + 1;
            continue;
        }
        // Checked before the text grows: variables that double each other
        // would otherwise reach gigabytes within a few lines.
        const std::size_t reference = close - open + 1;
        if (var->second.size() > reference && result.size() - reference + var->second.size() > kMaxTextBytes) {
            throw ConfigurationRefused{"The value of variable " + name + " grows past " +
                                       std::to_string(kMaxTextBytes) + " bytes where it is used:\n" +
                                       boundedText(text, 200)};
        }
        result.replace(open, reference, var->second);
        // Scanning resumes after the inserted value, so a value containing "%x%" stays literal
        // rather than expanding again.
        pos = open + var->second.size();
    }
    if (result != text) debugBox(state, "Substituted variables", text + "\nto\n" + result);
    return result;
}

void addJarFolder(LauncherState& state, const std::string& folder) { state.classPath.push_back(folder + "/*"); }

void processConfigLine(LauncherState& state, const std::string& line) {
    // Lines starting with "#" or "/" are comments, and a keyword with no blank after it is
    // ignored.
    if (line.empty() || line[0] == '#' || line[0] == '/') return;
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return;
    // Substitution happens before dispatch, so every directive sees substituted text, including
    // argument, which is otherwise unexpanded.
    const std::string arg = substituteVars(state, line.substr(blank + 1));
    for (const auto& directive : kDirectives) {
        // A prefix test: "vmparamX a" applies vmparam, and a line matching no keyword is dropped.
        if (line.compare(0, std::char_traits<char>::length(directive.keyword), directive.keyword) == 0) {
            directive.apply(state, arg);
            return;
        }
    }
}

void readConfigFile(LauncherState& state, const std::string& path) {
    debugBox(state, "Reading Config file", path);
    auto file = platform::TextFile::open(path, state.configLoad);
    if (!file) return;
    const auto& chain = state.includeChain;
    // Only files being read at the moment are skipped, which breaks A including B including A; a
    // file included twice in sequence is read twice.
    if (std::find(chain.begin(), chain.end(), file->identity()) != chain.end()) return;
    const std::size_t depth = chain.size() + 1;
    if (depth > kMaxIncludeDepth) {
        throw ConfigurationRefused{"Includes nest deeper than " + std::to_string(kMaxIncludeDepth) +
                                   " levels: " + path + " would be read at depth " + std::to_string(depth) + "."};
    }
    // The main file, read with an empty chain, is not counted; every included read is.
    if (!chain.empty() && ++state.includeReads > kMaxIncludeReads) {
        throw ConfigurationRefused{"The configuration includes more than " + std::to_string(kMaxIncludeReads) +
                                   " files: " + path + " would be read at depth " + std::to_string(depth) + "."};
    }
    file->refuseIfLargerThanLeft();
    IncludeGuard guard(state, file->identity());
    std::string line;
    while (file->nextLine(line)) {
        const std::size_t nul = line.find('\0');
        if (nul != std::string::npos) {
            // Everything after the first NUL byte is discarded.
            line.resize(nul);
            debugBox(state, "Line Ends At NUL Byte", "A NUL byte ends this line of " + path + ":\n" + line);
        }
        if (!line.empty()) processConfigLine(state, line);
    }
}

int loadMainConfig(LauncherState& state, const std::string& programPath, const std::string& launchDirectory) {
    const std::string path = state.configFile ? *state.configFile : configPathFromProgram(programPath, launchDirectory);
    // Only an empty configFile reaches this, since a derived path always ends in ".config".
    if (path.empty()) {
        stdOut() << "no Application config file" << endLine;
        showPlainUnlessQuiet(state, "Error", "No Application config file");
        return 1;
    }
    if (state.debugMode != 0) {
        stdOut() << "reading app config " << path << endLine;
        debugBox(state, "Reading App Config file", boundedText("[" + path + "]", 8192));
    }
    state.configPath = path;
    // Added before the file is read, so a rmvmparam in the configuration can remove it.
    addVmParam(state, "-Dexe.mainConfig=\"" + path + "\"");
    readConfigFile(state, path);
    return 0;
}

}  // namespace lumbrix
