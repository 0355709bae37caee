// The JVM's parameters, class path and heap limit, and the command line of the
// Java child process built from them.
#pragma once

#include "lumbrix/launcher_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumbrix {

// Adds one VM parameter ("-Dname=value", or a parameter without "=") after
// expanding its environment references; -DLOGFILE also names the
// application's log.
void addVmParam(LauncherState& state, const std::string& text);

enum class PathEnd { Append, Prepend };

// "name addition..." extends the value of -Dname with the addition (the words
// after the first, joined by blanks), separated by the path-list separator.
// Only a parameter that is added by name shows the extended value.
void extendVmParam(LauncherState& state, const std::string& text, PathEnd end);

// Removes every parameter of exactly that name, or, for a text ending with "*",
// every parameter whose name begins with the rest.
void removeVmParams(LauncherState& state, const std::string& text);

// A parameter as it appears to the JVM: its name, and "=" with its value when
// the value is not empty.
std::string renderVmParam(const LauncherState& state, const std::string& name);

// The class path as the JVM gets it: the prepended entries, the last read
// first, then the appended ones in the order read.
std::vector<std::string> assembledClassPath(const LauncherState& state);

// The class path entries, without their double quotes, joined by the path-list
// separator; with `expand`, entries with "*" are resolved against the disk.
std::string classPathText(const std::vector<std::string>& entries, bool expand);

// classPathText, put in double quotes when an entry contains a blank.
std::string joinClassPath(const std::vector<std::string>& entries, bool expand);

// The entry with its "*" resolved: every matching name in the entry's
// directory (the part up to the last separator before the "*"), sorted, with
// that directory in front. An entry that matches nothing stays as it is.
std::string expandWildcard(const std::string& entry);

std::uint64_t physicalMemoryMiB();

// The heap limit in MiB from percentRam; none when percentRam is not set (or
// negative) or a VM parameter already gives -Xmx.
std::optional<std::uint64_t> heapLimitMiB(const LauncherState& state);

// The command line of the Java child process.
std::string buildCommandLine(const LauncherState& state);

// `javapath` as it heads the command line: unchanged when the command-line
// rules read all of it back as the program name; in double quotes when blanks
// inside it would split it and it has no double quote; none when a double
// quote in it would split it (the rest would reach the JVM as arguments of
// its own).
std::optional<std::string> commandLineJavaPath(const std::string& javapath);

// What the JVM receives for a rendered parameter from the child's command
// line (the command-line rules take its double quotes away); none for an
// empty parameter, which adds no argument.
std::optional<std::string> vmParamArgument(const std::string& rendered);

// The options of a JVM created in the launcher's process, after the class path
// and the exit hook: the VM parameters and the heap limit, each exactly as the
// child's JVM receives it from its command line.
std::vector<std::string> inProcessVmOptions(const LauncherState& state);

// The class path option of a JVM created in the launcher's process: the class
// path as the child's JVM receives it, with wildcards resolved.
std::string inProcessClassPathOption(const LauncherState& state);

// A path from the configuration the way a program receives it as one argument:
// double quotes that `expandEnvVars` put around a value with blanks are taken
// away by the command-line rules. A text that does not read as one argument is
// returned as it is.
std::string unquotedValue(const std::string& text);

// ---- Command-line syntax --------------------------------------------------
//
// The command line is text in the syntax of the Windows C run-time: blanks
// separate arguments, double quotes group them, and backslashes escape a
// double quote. The launcher keeps that syntax on every platform, so the file
// written by -o reads the same everywhere and the child's arguments are
// recovered by parseCommandLine.

// The argument in double quotes, escaped so that it parses back unchanged.
std::string quoteArgument(const std::string& argument);

struct ParsedCommandLine {
    std::vector<std::string> arguments;
    bool openQuote = false;  // the text ended inside double quotes
};

// Splits a command line into arguments. With `programFirst` the first argument
// is read as a program name (up to the closing quote, or the first blank,
// without escapes), as the run-time reads its own command line.
ParsedCommandLine parseCommandLine(const std::string& text, bool programFirst);

}  // namespace lumbrix
