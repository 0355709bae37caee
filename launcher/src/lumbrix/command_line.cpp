/*
 * Keeps VM parameters as an ordered name list plus a name-to-value map, assembles the class path,
 * and turns the state into a command line in the Windows run-time syntax. parseCommandLine reads
 * that text back. The in-process options reuse the same rendering and parsing, so a JVM created in
 * the launcher's process receives the arguments the child would. quoteArgument's output parses
 * back unchanged with programFirst false, and commandLineParam relies on parsing to decide whether
 * a parameter needs quoting.
 */
#include "lumbrix/command_line.h"

#include "lumbrix/env_expansion.h"
#include "lumbrix/text.h"

#include <algorithm>

namespace lumbrix {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A rendered parameter as it goes on the command line: unchanged when it reads
// back as exactly one argument; otherwise (a blank outside quotes, an open
// quote) quoted as a whole so that it cannot merge with its neighbours.
std::string commandLineParam(const std::string& rendered) {
    // An empty text parses to no arguments and would otherwise be quoted as "". Returned empty, it
    // leaves only the separating blank.
    if (rendered.empty()) return rendered;
    const auto parsed = parseCommandLine(rendered, false);
    // Example: -Dp=a b parses as two arguments and becomes "-Dp=a b", while -Dp="a b" reads as one
    // argument and stays as written.
    if (parsed.arguments.size() == 1 && !parsed.openQuote) return rendered;
    return quoteArgument(rendered);
}

std::string withoutQuotes(std::string entry) {
    // Every double quote goes, escaped or not, including those that expandEnvVars puts around
    // values with blanks.
    entry.erase(std::remove(entry.begin(), entry.end(), '"'), entry.end());
    return entry;
}

}  // namespace

void addVmParam(LauncherState& state, const std::string& text) {
    // The name is cut at the first "=" of the expanded text, so an "=" coming from a variable's
    // value can also split it.
    const std::string param = expandEnvVars(state, text, true);
    const std::size_t equals = param.find('=');
    if (equals == std::string::npos) {
        state.vmParamNames.push_back(param);
        return;
    }
    const std::string name = param.substr(0, equals);
    const std::string value = param.substr(equals + 1);
    if (name == "-DLOGFILE") state.logFileLocation = value;
    // A repeated name is listed twice while the map keeps only the last value, so both occurrences
    // render with that value.
    state.vmParamNames.push_back(name);
    state.vmParamValues[name] = value;
}

void extendVmParam(LauncherState& state, const std::string& text, PathEnd end) {
    const auto words = splitWords(text);
    // Needs a parameter name plus at least one word; the remaining words are rejoined with single
    // blanks.
    if (words.size() < 2) return;
    std::string addition = words[1];
    for (std::size_t i = 2; i < words.size(); ++i) addition += ' ' + words[i];
    const std::string key = "-D" + words[0];
    // operator[] creates an empty value for a parameter never added, so appending "x" then gives
    // the separator followed by "x".
    std::string& value = state.vmParamValues[key];
    const std::string separator(1, platform::kPathListSeparator);
    const std::string extended = end == PathEnd::Append ? value + separator + addition : addition + separator + value;
    // The whole joined text is expanded, the old value included, so references in it are expanded
    // a second time.
    value = expandEnvVars(state, extended, true);
}

void removeVmParams(LauncherState& state, const std::string& text) {
    if (text.empty()) return;
    const bool prefix = text.back() == '*';
    const std::string stem = prefix ? text.substr(0, text.size() - 1) : text;
    auto& names = state.vmParamNames;
    // Walks backwards so that erasing an element does not skip the one after it.
    for (std::size_t i = names.size(); i-- > 0;) {
        // "-Dx*" removes -Dx and -Dxy alike, and a bare "*" removes every parameter; duplicates of
        // a name all go.
        if (prefix ? startsWith(names[i], stem) : names[i] == stem) {
            state.vmParamValues.erase(names[i]);
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

std::string renderVmParam(const LauncherState& state, const std::string& name) {
    const auto value = state.vmParamValues.find(name);
    // A value set to empty renders as the bare name, so -Dflag= appears as -Dflag.
    if (value == state.vmParamValues.end() || value->second.empty()) return name;
    return name + "=" + value->second;
}

std::string expandWildcard(const std::string& entry) {
    const std::size_t star = entry.find('*');
    if (star == std::string::npos) return entry;
    const std::size_t separator = entry.rfind(platform::kDirSeparator, star);
    const std::string prefix = separator == std::string::npos ? "" : entry.substr(0, separator + 1);
    const std::string pattern = entry.substr(prefix.size());
    std::string directory = prefix;
    if (directory.size() > 1) directory.pop_back();  // "lib/" -> "lib", but "/" stays
    const auto names = platform::matchingNames(directory, pattern);
    if (names.empty()) return entry;
    std::string result;
    for (const auto& name : names) {
        if (!result.empty()) result += platform::kPathListSeparator;
        result += prefix + name;
    }
    return result;
}

std::vector<std::string> assembledClassPath(const LauncherState& state) {
    std::vector<std::string> entries;
    entries.reserve(state.prependedClassPath.size() + state.classPath.size());
    // Reversed: prepending A then B yields B, A, followed by the appended entries in read order.
    entries.assign(state.prependedClassPath.rbegin(), state.prependedClassPath.rend());
    entries.insert(entries.end(), state.classPath.begin(), state.classPath.end());
    return entries;
}

std::string classPathText(const std::vector<std::string>& entries, bool expand) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += platform::kPathListSeparator;
        std::string entry = withoutQuotes(entries[i]);
        // Only the in-process option expands wildcards; buildCommandLine passes them to the child
        // as written.
        if (expand && entry.find('*') != std::string::npos) entry = expandWildcard(entry);
        text += entry;
    }
    return text;
}

std::string joinClassPath(const std::vector<std::string>& entries, bool expand) {
    const std::string text = classPathText(entries, expand);
    for (const auto& entry : entries) {
        // The test looks at the original entries, quotes included, and then quotes the joined text
        // as a whole.
        if (entry.find(' ') != std::string::npos) return quoteArgument(text);
    }
    return text;
}

std::uint64_t physicalMemoryMiB() { return platform::physicalMemoryBytes() / 1048576; }

std::optional<std::uint64_t> heapLimitMiB(const LauncherState& state) {
    if (state.percentRam < 0) return std::nullopt;
    for (const auto& name : state.vmParamNames) {
        if (startsWith(toLowerCopy(name), "-xmx")) return std::nullopt;
    }
    // Truncates toward zero: 16384 MiB at 25 percent gives 4096; any -Xmx parameter, in any letter
    // case, suppresses this limit.
    return static_cast<std::uint64_t>(static_cast<double>(physicalMemoryMiB()) * (state.percentRam / 100.0));
}

std::string buildCommandLine(const LauncherState& state) {
    // With no javapath the line begins with a blank.
    std::string line = state.javapath.value_or("") + " ";
    for (const auto& name : state.vmParamNames) line += commandLineParam(renderVmParam(state, name)) + " ";
    if (const auto heap = heapLimitMiB(state)) line += "-Xmx" + std::to_string(*heap) + "m ";
    line += "-classpath " + joinClassPath(assembledClassPath(state), false) + " ";
    if (state.mainclass) line += *state.mainclass;
    if (!state.appArgs.empty()) line += " ";
    for (const auto& arg : state.appArgs) {
        debugBox(state, "Adding double quotes around", arg);
        // Every application argument is quoted, even a plain word.
        line += quoteArgument(arg) + " ";
    }
    return line;
}

std::optional<std::string> commandLineJavaPath(const std::string& javapath) {
    const auto parsed = parseCommandLine(javapath, true);
    // A path read back as a single program name, or an all-blank path that gives no arguments, is
    // returned as it is; that makes the trimming below safe from npos.
    if (parsed.arguments.size() <= 1 && !parsed.openQuote) return javapath;
    if (javapath.find('"') != std::string::npos) return std::nullopt;
    // Blanks inside the path: quoted whole (blanks around it stay outside).
    const std::size_t begin = javapath.find_first_not_of(" \t");
    // Example: "  /opt/my java/bin/java " becomes "/opt/my java/bin/java" inside double quotes,
    // with the outer blanks dropped.
    const std::size_t end = javapath.find_last_not_of(" \t") + 1;
    return "\"" + javapath.substr(begin, end - begin) + "\"";
}

std::optional<std::string> vmParamArgument(const std::string& rendered) {
    // Uses the same quoting as buildCommandLine, then parses the result, so the option equals what
    // the child's JVM would get.
    const auto parsed = parseCommandLine(commandLineParam(rendered), false);
    if (parsed.arguments.empty()) return std::nullopt;
    return parsed.arguments[0];
}

std::vector<std::string> inProcessVmOptions(const LauncherState& state) {
    std::vector<std::string> options;
    for (const auto& name : state.vmParamNames) {
        if (auto argument = vmParamArgument(renderVmParam(state, name))) options.push_back(std::move(*argument));
    }
    // The heap limit comes after all parameters, as on the child's line.
    if (const auto heap = heapLimitMiB(state)) options.push_back("-Xmx" + std::to_string(*heap) + "m");
    return options;
}

std::string inProcessClassPathOption(const LauncherState& state) {
    // Passed as a single option rather than command-line text, so the path is not put in quotes
    // here.
    return "-Djava.class.path=" + classPathText(assembledClassPath(state), true);
}

std::string unquotedValue(const std::string& text) {
    const auto parsed = parseCommandLine(text, false);
    // Example: "C:\a b" in double quotes gives C:\a b; a b without quotes reads as two arguments
    // and is returned unchanged.
    if (parsed.arguments.size() == 1 && !parsed.openQuote) return parsed.arguments[0];
    return text;
}

std::string quoteArgument(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a double quote follows them.
        const std::size_t count = c == '"' ? 2 * backslashes + 1 : backslashes;
        quoted.append(count, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');  // the closing quote follows them
    return quoted + "\"";
}

ParsedCommandLine parseCommandLine(const std::string& text, bool programFirst) {
    ParsedCommandLine parsed;
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
    };
    skipBlanks();
    // The program name toggles quoting and keeps backslashes literally, with no escapes.
    if (programFirst && pos < text.size()) {
        std::string program;
        bool inQuotes = false;
        for (; pos < text.size() && (inQuotes || !isBlank(text[pos])); ++pos) {
            if (text[pos] == '"') inQuotes = !inQuotes;
            else program += text[pos];
        }
        parsed.arguments.push_back(program);
        parsed.openQuote = inQuotes;
        skipBlanks();
    }
    while (pos < text.size()) {
        std::string argument;
        bool inQuotes = false;
        while (pos < text.size() && (inQuotes || !isBlank(text[pos]))) {
            std::size_t backslashes = 0;
            while (pos < text.size() && text[pos] == '\\') ++backslashes, ++pos;
            if (pos < text.size() && text[pos] == '"') {
                // An even run of backslashes before a quote is halved and the quote toggles
                // quoting; an odd run is halved and the quote is literal.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (inQuotes && pos + 1 < text.size() && text[pos + 1] == '"') {
                    argument += '"';  // "" inside quotes is a literal quote
                    ++pos;
                } else {
                    inQuotes = !inQuotes;
                }
                ++pos;
            } else {
                // A run of backslashes not followed by a quote is copied unchanged.
                argument.append(backslashes, '\\');
                if (pos < text.size() && (inQuotes || !isBlank(text[pos]))) argument += text[pos++];
            }
        }
        parsed.arguments.push_back(argument);
        // Holds only for the last argument read; each new argument starts unquoted.
        parsed.openQuote = inQuotes;
        skipBlanks();
    }
    return parsed;
}

}  // namespace lumbrix
