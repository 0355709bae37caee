// The launcher's only contact with the operating system.
//
// The launcher's logic is written against the services of a Windows desktop:
// the registry, message boxes, the temporary directory, physical memory,
// directory searches, processes, the JVM library and a console. On this
// platform they are provided as follows:
//
// - Registry: a read-only tree loaded from a text file in a subset of the
//   ".reg" export format, named by LUMBRIX_REGISTRY (default
//   /etc/lumbrix/registry.reg). Only HKEY_LOCAL_MACHINE is consulted.
// - Message boxes never block: caption and text go to standard error and one
//   record is appended to the file named by LUMBRIX_UI_LOG (when set). A Yes/No
//   question is answered Yes only when LUMBRIX_UI_ANSWER is "yes".
// - Paths use "/" between directories and ":" between class-path entries; a
//   program path counts as naming its directory when it is absolute.
// - Physical memory comes from sysinfo, the temporary directory from TMPDIR
//   (else /tmp), directory searches from opendir + fnmatch with sorted names.
// - Processes are started with posix_spawnp on an argument vector (never
//   through a shell). Exit codes are eight bits wide here, so the restart codes
//   999 and 998 arrive as 231 and 230 and are mapped back; a child ended by a
//   signal reports 128 + the signal number.
// - The JVM library is loaded with dlopen and never unloaded.
// - A process here already shares the terminal it was started from: opening
//   the console makes standard output unbuffered, a console title is a
//   terminal title escape (only on a terminal), and both are recorded in the
//   user-interface log beside the message boxes.
// - Opening a file "through the shell" for the user is recorded in the
//   user-interface log; no viewer is started and no shell is involved.
#pragma once

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumbrix::platform {

// ---- Paths -----------------------------------------------------------------

inline constexpr char kDirSeparator = '/';
inline constexpr char kPathListSeparator = ':';
// The Java executable in a runtime's bin folder; it serves both for the
// console and the windowless variant.
inline constexpr const char* kJavaExecutable = "java";

// True when the program path names the directory it lies in.
bool isAbsolutePath(const std::string& path);

// ---- Environment and process -----------------------------------------------

std::optional<std::string> getEnv(const std::string& name);
bool setEnv(const std::string& name, const std::string& value);
long processId();

// ---- Directories and files ---------------------------------------------------

std::optional<std::string> currentDirectory();
bool changeDirectory(const std::string& path);

// 0 when the directory was created, otherwise the system error number
// (EEXIST when something of that name exists already).
int makeDirectory(const std::string& path);
std::string errorText(int error);

// The temporary directory, ending with a separator.
std::string temporaryDirectory();

// Names in `directory` (empty: the current one) that match the shell pattern,
// sorted bytewise; "." and ".." included when the pattern matches them.
std::vector<std::string> matchingNames(const std::string& directory, const std::string& pattern);

// Identifies a file independently of the name it was opened under.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// Limits on the text files the launcher reads (a configuration with its
// includes, the registry file), so that a huge or binary file picked by
// mistake is refused at once instead of being held in memory and worked
// through: a line holds at most kMaxLineBytes bytes (its line end not
// counted), and one load reads at most kMaxLoadBytes bytes in all.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxLoadBytes = 16 * 1024 * 1024;

// A configuration the launcher refuses to use (a text file past a limit, an
// include chain or a variable grown too far). The start-up shows the text in
// an error box and ends with 2.
struct ConfigurationRefused {
    std::string text;
};

// The bytes one load of text files has taken so far.
struct LoadBudget {
    std::uint64_t used = 0;
    // What the load is, for the refusal ("the configuration with its includes").
    const char* what = "";
};

// A regular file read a line at a time: no more than one line and one buffer
// of the file are in memory at once.
class TextFile {
public:
    // None when the file cannot be opened or is not a regular file (a device
    // or pipe would never end or block). What is read counts against `budget`,
    // which must outlive the file.
    static std::optional<TextFile> open(const std::string& path, LoadBudget& budget);

    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&&) = delete;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    const FileIdentity& identity() const { return identity_; }

    // The next line without its line end ("\n" or "\r\n"); false at the end
    // of the file (or where it cannot be read further). A line longer than
    // kMaxLineBytes, or one that takes the load past kMaxLoadBytes, throws
    // ConfigurationRefused naming the file and the line, before the line is
    // whole and without reading further.
    bool nextLine(std::string& line);

    // Refuses the file, as nextLine would at the line where a limit falls,
    // when it is larger than what is left of the load: its lines are looked
    // through, not handed out, so nothing of it takes effect.
    void refuseIfLargerThanLeft();

private:
    TextFile(std::string path, LoadBudget& budget) : path_(std::move(path)), budget_(&budget) {}
    bool fill();
    void rewind();
    [[noreturn]] void refuse(const std::string& why) const;

    std::string path_;
    LoadBudget* budget_;
    FileIdentity identity_;
    std::uint64_t size_ = 0;          // when it was opened
    int fd_ = -1;                     // a file of the system
    const std::string* memory_ = nullptr;  // or one of the memory world
    bool memoryTaken_ = false;
    std::vector<char> buffer_;
    const char* window_ = nullptr;    // the bytes read and not yet used
    std::size_t windowSize_ = 0;
    std::size_t lineNumber_ = 0;      // of the last line handed out
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for writing, replacing its content. Fails without waiting when
// the name is a symbolic link or anything but a regular file (a pipe, a
// device): every file the launcher writes is opened this way.
FilePtr openForWriting(const std::string& path);

// Sends the process's standard output and standard error into a newly created
// file (the Java child inherits them), opened as openForWriting does. Nothing
// changes when the file cannot be created or the standard handles cannot be
// replaced.
enum class RedirectResult { Done, FileFailed, HandleFailed };
RedirectResult redirectOutputTo(const std::string& path);

// ---- A world in memory (tests and fuzzing) ---------------------------------

// While one is installed the launcher touches no file and no environment
// variable of the process: files are read from `files` (by exact path),
// directory searches match the names of those files, directories are never
// created (and reported created), no file is opened for writing and the
// environment is `environment`. Real runs never install one.
struct MemoryWorld {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> environment;
};

// Installs the world, or the real system again with null. The caller keeps
// the world alive while it is installed.
void useMemoryWorld(MemoryWorld* world);

// ---- Physical memory ------------------------------------------------------

std::uint64_t physicalMemoryBytes();

// ---- Message boxes --------------------------------------------------------

enum class BoxStyle {
    Plain,        // OK button, no icon
    Information,  // OK button, information icon
    Error,        // OK button, error icon
    YesNoError,   // Yes and No buttons, error icon
};

enum class BoxAnswer { Ok, Yes, No };

BoxAnswer messageBox(const std::string& caption, const std::string& text, BoxStyle style);

// ---- Registry ---------------------------------------------------------------

struct RegistryNode;
struct RegistryTree;

// An open key of HKEY_LOCAL_MACHINE. Reads fail the way the registry's do: a
// value whose text (with its terminating NUL) does not fit the caller's buffer
// is a read failure.
class RegistryKey {
public:
    // Opens a key by its path below HKEY_LOCAL_MACHINE ("SOFTWARE\\JavaSoft").
    static std::optional<RegistryKey> open(const std::string& path);
    // Opens a key below this one, without reading the registry again.
    std::optional<RegistryKey> openSubkey(const std::string& path) const;

    std::optional<std::string> readString(const std::string& valueName, std::size_t bufferBytes) const;
    std::size_t subkeyCount() const;
    // The name of the subkey at `index` in the registry's order (sorted without
    // regard to case); none when the index is out of range or the name has more
    // than `maxChars` characters.
    std::optional<std::string> subkeyName(std::size_t index, std::size_t maxChars) const;

private:
    RegistryKey(std::shared_ptr<const RegistryTree> tree, const RegistryNode* node)
        : tree_(std::move(tree)), node_(node) {}
    std::shared_ptr<const RegistryTree> tree_;  // keeps the node alive
    const RegistryNode* node_;
};

// One record in the user-interface log (LUMBRIX_UI_LOG), the file the message
// boxes are recorded in: kind, caption and text, escaped like a box's.
void recordUserInterface(const std::string& kind, const std::string& caption, const std::string& text);

// ---- Console ----------------------------------------------------------------

// Gives the launcher a console for its standard output: here the terminal (or
// whatever standard output leads to) is kept and made unbuffered. Recorded as
// "console" "open".
void openConsole();

// Sets the console's title: a title escape when standard output is a terminal
// (control characters of the title left out). Recorded as "console" "title".
void setConsoleTitle(const std::string& title);

// Gives the console up again. Recorded as "console" "release".
void releaseConsole();

// Shows a file to the user with the desktop's viewer. Only an existing regular
// file is handed on; it is recorded as "open" "open" with the path. False when
// the path names no regular file.
bool openDocument(const std::string& path);

// ---- Processes ----------------------------------------------------------------

// Exit codes by which an application asks for a restart, and the eight-bit
// codes a process on this system ends with when it exits with them.
inline constexpr int kRestartApplicationCode = 999;
inline constexpr int kRestartLauncherCode = 998;
inline constexpr int kRestartApplicationStatus = kRestartApplicationCode & 0xFF;  // 231
inline constexpr int kRestartLauncherStatus = kRestartLauncherCode & 0xFF;        // 230

struct ProcessStart {
    long pid = -1;  // -1 when nothing was started
    int error = 0;  // the system error number when nothing was started
};

// Starts arguments[0] (searched on PATH when it contains no "/") with the
// arguments and the process's environment, in `workingDirectory` when given.
// Standard output and standard error are the launcher's (the log, once
// output is redirected); standard input is /dev/null with `noStandardInput`,
// else the launcher's. Signal dispositions are those the launcher was started
// with: the signals it handles itself (StopSignalForwarding) start at their
// default, a signal it was started ignoring stays ignored. The signal mask
// starts empty.
ProcessStart startProcess(const std::vector<std::string>& arguments,
                          const std::optional<std::string>& workingDirectory, bool noStandardInput);

// Waits for a child started by startProcess: without limit, or at most
// `timeoutMillis` milliseconds. Returns its exit code (applicationExitCode),
// or none when the time ran out: the child is left running. Once a stop
// signal has come (StopSignalForwarding), the wait goes on without limit: the
// child was asked to end.
std::optional<int> waitForProcess(long pid, std::optional<std::int32_t> timeoutMillis);

// While it lives, SIGINT, SIGTERM and SIGHUP (those the process does not
// ignore) no longer end the launcher: the first of them is recorded, and each
// is passed on to the child named with forwardTo, so that a terminal or a
// service manager that signals only the launcher stops the application too.
// Waits are interrupted by them. One instance at a time.
class StopSignalForwarding {
public:
    StopSignalForwarding();
    ~StopSignalForwarding();
    StopSignalForwarding(const StopSignalForwarding&) = delete;
    StopSignalForwarding& operator=(const StopSignalForwarding&) = delete;

    // Names the child; a signal that came before is passed on now.
    void forwardTo(long pid);
    // The first stop signal that came, or 0.
    int received() const;

private:
    struct sigaction previous_[3];
    bool installed_[3] = {false, false, false};
};

// The exit code a wait status stands for: the exit status with 231 read as
// 999 and 230 as 998; 128 + the signal number for a child ended by a signal.
int applicationExitCode(int waitStatus);

// ---- Shared libraries and the end of the process ------------------------------

// Loads a shared library for the rest of the process; null when it cannot be
// loaded.
void* loadLibrary(const std::string& path);

// The address of an exported function; null when the library has none.
void* librarySymbol(void* library, const char* name);

// Flushes the standard streams and ends the process with `status`, as the
// C library's exit does (exit handlers run).
[[noreturn]] void endProcess(int status);

// Where the registry file is looked for when LUMBRIX_REGISTRY is not set.
inline constexpr const char* kDefaultRegistryFile = "/etc/lumbrix/registry.reg";

}  // namespace lumbrix::platform
