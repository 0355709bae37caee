/*
 * Thin wrappers over POSIX calls used by the file utilities. Each returns a plain result: a
 * descriptor or -1, a byte count, a boolean, or an errno value that is 0 on success. Descriptors,
 * streams and temporary files all open with close-on-exec, so programs started through exec do not
 * inherit them. open, read and write are retried when a signal interrupts them.
 */
#include "lt_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace Rastrel {
namespace LTPosix {
namespace {

// The mode with glibc's close-on-exec flag.
std::string closeOnExecMode(const char* mode) { return std::string(mode) + "e"; }

}  // namespace

int openFile(const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    // open ignores mode unless O_CREAT is set, so callers that only read can pass anything.
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool closeFile(int fd) { return ::close(fd) == 0; }

long long readFully(int fd, void* buffer, std::size_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // After some bytes have arrived, an error comes back as a short count and the error itself is
    // lost; -1 means nothing was read.
    if (n < 0) return done > 0 ? static_cast<long long>(done) : -1;
    // End of file stops the loop early, so the result can be below count.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

long long writeFully(int fd, const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is treated like an error, so the loop cannot spin without progress.
    if (n <= 0) return done > 0 ? static_cast<long long>(done) : -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

lt_int64 seek(int fd, lt_int64 offset, int whence) {
  return static_cast<lt_int64>(::lseek(fd, static_cast<off_t>(offset), whence));
}

std::FILE* openStream(const char* path, const char* mode) {
  return std::fopen(path, closeOnExecMode(mode).c_str());
}

std::FILE* reopenStream(const char* path, const char* mode, std::FILE* stream) {
  return std::freopen(path, closeOnExecMode(mode).c_str(), stream);
}

// errno is read straight after the call, before anything else can change it.
int statPath(const char* path, struct stat& info) { return ::stat(path, &info) == 0 ? 0 : errno; }

int lstatPath(const char* path, struct stat& info) { return ::lstat(path, &info) == 0 ? 0 : errno; }

bool removeFile(const char* path) { return ::unlink(path) == 0; }

bool makeDirectory(const char* path) { return ::mkdir(path, 0777) == 0; }

bool removeDirectory(const char* path) { return ::rmdir(path) == 0; }

DIR* openDirectory(const char* path) { return ::opendir(path); }

bool currentDirectory(std::string& path) {
  // getcwd with a null buffer and size 0 allocates a buffer of the needed size, and the unique_ptr
  // releases it with free.
  std::unique_ptr<char, decltype(&std::free)> text(::getcwd(nullptr, 0), &std::free);
  if (text == nullptr) return false;
  path = text.get();
  return true;
}

// mkostemp rewrites the trailing XXXXXX in place, so the string must be writable, and afterwards
// it holds the final path.
int makeTemp(std::string& pathTemplate) { return ::mkostemp(pathTemplate.data(), O_CLOEXEC); }

}  // namespace LTPosix
}  // namespace Rastrel
