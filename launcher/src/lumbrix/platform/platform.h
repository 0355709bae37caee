// The launcher's only contact with the operating system.
//
// The launcher's logic is written against the services of a Windows desktop:
// the registry, message boxes, the temporary directory, physical memory,
// directory searches. On this platform they are provided as follows:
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
#pragma once

#include <cstdint>
#include <cstdio>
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

struct FileContent {
    FileIdentity identity;
    std::string text;
};

// The whole content of a regular file; none when it cannot be opened or is not
// a regular file (a device or pipe would never end or block).
std::optional<FileContent> readRegularFile(const std::string& path);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for writing, replacing its content. With `noFollow` a symbolic
// link in the last component makes the open fail: used for predictable names
// in shared directories.
FilePtr openForWriting(const std::string& path, bool noFollow);

// Sends the process's standard output and standard error into a newly created
// file (the Java child inherits them). Nothing changes when the file cannot be
// created or the standard handles cannot be replaced.
enum class RedirectResult { Done, FileFailed, HandleFailed };
RedirectResult redirectOutputTo(const std::string& path, bool noFollow);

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

// Where the registry file is looked for when LUMBRIX_REGISTRY is not set.
inline constexpr const char* kDefaultRegistryFile = "/etc/lumbrix/registry.reg";

}  // namespace lumbrix::platform
