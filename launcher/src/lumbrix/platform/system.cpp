// Environment, files, directories and memory.
#include "lumbrix/platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iterator>
#include "lumbrix/std_streams.h"
#include <utility>

namespace lumbrix::platform {

namespace {

// Null means the real system; once useMemoryWorld sets it, environment lookups, file reads,
// directory listings and directory creation go to the in-memory world instead, and writing or
// redirecting output fails.
MemoryWorld* memoryWorld = nullptr;

// Closes a file descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The moved-from object is left holding -1, so only one of the two closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool isRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Opens `path` for writing from scratch. The last component must not be a
// symbolic link and the file must be a regular one: opening without blocking
// keeps a pipe or device of that name (planted, or named by mistake) from
// stopping the launcher, and it is refused.
Descriptor openOutput(const std::string& path) {
    // The mode 0666 is further reduced by the process umask; truncation happens on open, before
    // the regular-file check.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (fd.get() < 0) return fd;
    // Returning a fresh -1 lets `fd` go out of scope and close what was opened.
    if (!isRegularFile(fd.get())) return Descriptor(-1);
    const int status = ::fcntl(fd.get(), F_GETFL);
    // Clearing O_NONBLOCK again makes later writes to the regular file block as usual.
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) < 0) return Descriptor(-1);
    return fd;
}

}  // namespace

void useMemoryWorld(MemoryWorld* world) { memoryWorld = world; }

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::optional<std::string> getEnv(const std::string& name) {
    // An empty name or one containing '=' cannot be an environment variable, so it is reported as
    // unset.
    if (name.empty() || name.find('=') != std::string::npos) return std::nullopt;
    if (memoryWorld != nullptr) {
        const auto it = memoryWorld->environment.find(name);
        if (it == memoryWorld->environment.end()) return std::nullopt;
        return it->second;
    }
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool setEnv(const std::string& name, const std::string& value) {
    if (memoryWorld != nullptr) {
        // The in-memory world checks the name itself; the real path leaves that to setenv, which
        // fails on such names.
        if (name.empty() || name.find('=') != std::string::npos) return false;
        memoryWorld->environment[name] = value;
        return true;
    }
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

long processId() { return static_cast<long>(::getpid()); }

std::optional<std::string> currentDirectory() {
    std::vector<char> buffer(4096);
    // The buffer doubles while getcwd reports ERANGE: 4096, 8192, … up to 2 MiB, the last size
    // tried before giving up.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

bool changeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

int makeDirectory(const std::string& path) {
    // Nothing is created in the in-memory world; success is reported so callers proceed as if the
    // directory existed.
    if (memoryWorld != nullptr) return 0;
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

std::string errorText(int error) { return std::strerror(error); }

std::string temporaryDirectory() {
    // An unset or empty TMPDIR falls back to "/tmp"; the result always ends in a separator, e.g.
    // "/tmp/".
    std::string dir = getEnv("TMPDIR").value_or("");
    if (dir.empty()) dir = "/tmp";
    if (dir.back() != kDirSeparator) dir += kDirSeparator;
    return dir;
}

std::vector<std::string> matchingNames(const std::string& directory, const std::string& pattern) {
    std::vector<std::string> names;
    if (memoryWorld != nullptr) {
        // An empty directory means top-level paths. A name left after the prefix that still holds
        // a separator lies deeper and is skipped, so only direct entries are listed.
        const std::string prefix = directory.empty() ? std::string() : directory + kDirSeparator;
        for (const auto& file : memoryWorld->files) {
            const std::string& path = file.first;
            if (path.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string name = path.substr(prefix.size());
            if (name.find(kDirSeparator) == std::string::npos && ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
                names.push_back(name);
        }
        return names;  // sorted: the map's order
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.empty() ? "." : directory.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        // readdir also yields "." and "..", which a pattern such as "*" matches.
        if (::fnmatch(pattern.c_str(), entry->d_name, 0) == 0) names.emplace_back(entry->d_name);
    }
    // Sorting gives the same byte order as the in-memory map's keys.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<TextFile> TextFile::open(const std::string& path, LoadBudget& budget) {
    TextFile file(path, budget);
    if (memoryWorld != nullptr) {
        const auto it = memoryWorld->files.find(path);
        if (it == memoryWorld->files.end()) return std::nullopt;
        const auto index = static_cast<std::uint64_t>(std::distance(memoryWorld->files.begin(), it));
        // UINT64_MAX as the device sets memory files apart from real device and inode pairs; the
        // index is the file's position in the map.
        file.identity_ = {UINT64_MAX, index};
        file.memory_ = &it->second;
        file.size_ = it->second.size();
        return file;
    }
    // O_NONBLOCK keeps a FIFO of that name from stalling the open; the regular-file check below
    // then refuses it.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    file.identity_ = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    // Ownership passes to the TextFile only here; on every earlier return the Descriptor closes
    // the file.
    file.fd_ = fd.release();
    return file;
}

// Taking fd_ and leaving -1 behind stops the moved-from destructor closing it; window_ stays valid
// because moving the vector keeps its storage.
TextFile::TextFile(TextFile&& other) noexcept
    : path_(std::move(other.path_)),
      budget_(other.budget_),
      identity_(other.identity_),
      size_(other.size_),
      fd_(std::exchange(other.fd_, -1)),
      memory_(other.memory_),
      memoryTaken_(other.memoryTaken_),
      buffer_(std::move(other.buffer_)),
      window_(other.window_),
      windowSize_(other.windowSize_),
      lineNumber_(other.lineNumber_) {}

TextFile::~TextFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Makes the next bytes of the file the window; false at its end or when it
// cannot be read.
bool TextFile::fill() {
    // A memory file is handed over as a single window, once; rewind clears memoryTaken_ so it can
    // be read again.
    if (memory_ != nullptr) {
        if (memoryTaken_) return false;
        memoryTaken_ = true;
        window_ = memory_->data();
        windowSize_ = memory_->size();
        return windowSize_ > 0;
    }
    if (fd_ < 0) return false;
    // The buffer is allocated on first read, kMaxLineBytes long, so one read returns at most that
    // many bytes.
    if (buffer_.empty()) buffer_.resize(kMaxLineBytes);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero is the file's end; any error other than EINTR is treated the same way.
        if (n <= 0) return false;
        window_ = buffer_.data();
        windowSize_ = static_cast<std::size_t>(n);
        return true;
    }
}

// Goes back to the file's start; where the system cannot, the file reads as
// ended.
void TextFile::rewind() {
    window_ = nullptr;
    windowSize_ = 0;
    lineNumber_ = 0;
    memoryTaken_ = false;
    // A descriptor that cannot seek is closed, so fill returns false and the file reads as ended.
    if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TextFile::refuse(const std::string& why) const { throw ConfigurationRefused{why}; }

// Gathers bytes up to the next newline across as many windows as needed, charging each byte,
// newline included, to the shared budget. A last line without a newline is still returned; false
// only when no byte was left. For "ab\r\n", count is 3, taken is 4, and the line becomes "ab".
bool TextFile::nextLine(std::string& line) {
    line.clear();
    const std::size_t number = lineNumber_ + 1;
    const auto refuseLongLine = [&] {
        refuse("Line " + std::to_string(number) + " of " + path_ + " is longer than " +
               std::to_string(kMaxLineBytes) + " bytes.");
    };
    bool started = false;
    bool ended = false;
    while (!ended) {
        if (windowSize_ == 0 && !fill()) break;
        started = true;
        const auto* newline = static_cast<const char*>(std::memchr(window_, '\n', windowSize_));
        ended = newline != nullptr;
        const std::size_t count = ended ? static_cast<std::size_t>(newline - window_) : windowSize_;
        // One byte more than the limit may be the carriage return of a CR LF
        // line end.
        if (line.size() + count > kMaxLineBytes + 1) refuseLongLine();
        const std::size_t taken = count + (ended ? 1 : 0);
        // Subtracting from the limit rather than adding to used cannot overflow, since used is
        // never allowed past kMaxLoadBytes.
        if (taken > kMaxLoadBytes - budget_->used) {
            refuse("At line " + std::to_string(number) + " of " + path_ + " " + budget_->what + " grows past " +
                   std::to_string(kMaxLoadBytes) + " bytes.");
        }
        budget_->used += taken;
        line.append(window_, count);
        window_ += taken;
        windowSize_ -= taken;
    }
    if (!started) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineBytes) refuseLongLine();
    // The line number advances only for a line actually returned, so refusals name the line being
    // read.
    lineNumber_ = number;
    return true;
}

// When the stated size exceeds what the budget has left, the whole file is read, which refuses
// (throws) as soon as the budget runs out; reaching the end instead means the file shrank.
void TextFile::refuseIfLargerThanLeft() {
    if (size_ <= kMaxLoadBytes - budget_->used) return;
    const std::uint64_t used = budget_->used;
    std::string line;
    while (nextLine(line)) {
    }
    // No limit was reached: the file has shrunk since it was opened. It is
    // read again from its start.
    budget_->used = used;
    rewind();
}

FilePtr openForWriting(const std::string& path) {
    // Writing is not available in the in-memory world.
    if (memoryWorld != nullptr) return nullptr;
    Descriptor fd = openOutput(path);
    if (fd.get() < 0) return nullptr;
    std::FILE* file = ::fdopen(fd.get(), "w");
    if (file == nullptr) return nullptr;
    // Once fdopen succeeds, the FILE owns the descriptor and closes it.
    fd.release();
    return FilePtr(file);
}

RedirectResult redirectOutputTo(const std::string& path) {
    if (memoryWorld != nullptr) return RedirectResult::FileFailed;
    Descriptor fd = openOutput(path);
    if (fd.get() < 0) return RedirectResult::FileFailed;
    // Both the stream and C stdio are flushed so text already buffered goes to the old
    // destination, not the file.
    stdOut().flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // Keep the old standard output until both handles are replaced.
    Descriptor oldOutput(::dup(STDOUT_FILENO));
    if (::dup2(fd.get(), STDOUT_FILENO) < 0) return RedirectResult::HandleFailed;
    if (::dup2(fd.get(), STDERR_FILENO) < 0) {
        // If the duplicate failed (-1), standard output cannot be restored and stays on the file.
        if (oldOutput.get() >= 0) ::dup2(oldOutput.get(), STDOUT_FILENO);
        return RedirectResult::HandleFailed;
    }
    // The launcher's lines and the child's meet in one file: write them at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return RedirectResult::Done;
}

std::uint64_t physicalMemoryBytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    // totalram counts mem_unit-sized units; 0 means the size could not be found.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace lumbrix::platform
