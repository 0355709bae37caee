/*
 * Wraps POSIX file calls for paths held in LTFileSpec objects. Most methods take the native path
 * through pathOf, refuse a null one, call an LTPosix helper, and turn its errno value or boolean
 * into an LT_STATUS code, -1 or 0. The metadata queries all go through getFileInfo, which runs
 * stat once and fills a FileInfo; the other queries each read one field of it. createDirectory
 * recurses upward through parents. removeDirectory recurses downward through the sorted entries
 * from listDirectory. makeTempFile builds a mkstemp template in a directory picked by
 * tempDirectoryFor.
 */
#include "lt_file_utils.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "lt_assert.h"
#include "lt_posix.h"

namespace Rastrel {
namespace {

// The path the system calls take; null without a path.
const char* pathOf(const LTFileSpec& fileSpec) { return fileSpec.getNativePath(); }

// Modes longer than this are refused, as the wide form's buffer would.
constexpr std::size_t kMaxModeLength = 9;

// A null mode is refused too; "a+b" has 3 characters and passes, and a 10-character mode fails.
bool acceptableMode(const char* mode) { return mode != nullptr && std::strlen(mode) <= kMaxModeLength; }

// Maps a time_t into the unsigned 32-bit range: zero and negative times become 0, and times past
// 4294967295 seconds saturate instead of wrapping.
lt_uint32 clampSeconds(time_t seconds) {
  if (seconds <= 0) return 0;
  // The cast runs only after the sign check, so it only ever sees a positive value.
  if (static_cast<unsigned long long>(seconds) > std::numeric_limits<lt_uint32>::max()) {
    return std::numeric_limits<lt_uint32>::max();
  }
  return static_cast<lt_uint32>(seconds);
}

// Two stat results name the same file when both device and inode match, so a second path or a hard
// link to the same data is caught.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Copies the whole of one descriptor into another.
bool copyContents(int from, int to) {
  // The 65536-byte block goes on the heap, and the unique_ptr frees it on every return.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[65536]);
  for (;;) {
    // readFully returns 0 only when the source is exhausted, and -1 only for an error before any
    // byte was read; after partial progress an error shows up as a short count.
    const long long n = LTPosix::readFully(from, buffer.get(), 65536);
    if (n < 0) return false;
    if (n == 0) return true;
    // writeFully already retries interrupted and partial writes, so any short count here means
    // failure.
    if (LTPosix::writeFully(to, buffer.get(), static_cast<std::size_t>(n)) != n) return false;
  }
}

// Moves without replacing; where the file system cannot refuse a
// replacement in one step, a hard link and an unlink do it.
bool moveNoReplace(const char* from, const char* to) {
  // With RENAME_NOREPLACE the kernel refuses an existing target in one atomic step.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // Only errors that mean the flag or the call is unsupported fall through to linking; any other
  // error, an existing target included, is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // link also fails when the target exists, which keeps the no-replace rule; it fails across file
  // systems too, so such moves are refused.
  if (::link(from, to) != 0) return false;
  // If the source cannot be unlinked, the new link is removed so the file stays under its old name
  // only.
  if (::unlink(from) != 0) {
    ::unlink(to);
    return false;
  }
  return true;
}

// Picks, in order: the given directory if its path is non-empty, then TMPDIR, then TEMP, then
// /tmp. The caller checks that the choice exists.
std::string tempDirectoryFor(const LTFileSpec& directory) {
  const char* given = pathOf(directory);
  if (given != nullptr && given[0] != '\0') return given;
  for (const char* name : {"TMPDIR", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "/tmp";
}

}  // namespace

bool LTFileUtils::fileExists(const char* path) {
  if (path == nullptr) return false;
  return fileExists(LTFileSpec(path));
}

bool LTFileUtils::fileExists(const LTFileSpec& fileSpec) {
  const char* path = pathOf(fileSpec);
  struct stat info {};
  // stat follows symbolic links, so a dangling link reports false, as does a path whose parent
  // cannot be searched.
  return path != nullptr && LTPosix::statPath(path, info) == 0;
}

bool LTFileUtils::isDirectory(const LTFileSpec& fileSpec) {
  FileInfo info;
  return getFileInfo(fileSpec, info) == 0 && info.isDirectory;
}

lt_int64 LTFileUtils::getFileSize(const LTFileSpec& fileSpec) {
  FileInfo info;
  // -1 tells failure apart from an empty file, whose size is 0.
  if (getFileInfo(fileSpec, info) != 0) return -1;
  return static_cast<lt_int64>(info.size);
}

lt_uint32 LTFileUtils::getLastAccessTime(const LTFileSpec& fileSpec) {
  FileInfo info;
  // 0 covers both failure and a file last accessed at or before the epoch.
  return getFileInfo(fileSpec, info) == 0 ? info.lastAccessTime : 0;
}

// Returns 0 or the errno from stat, and ENOENT for a spec without a path; on failure info is left
// untouched.
int LTFileUtils::getFileInfo(const LTFileSpec& fileSpec, FileInfo& info) {
  const char* path = pathOf(fileSpec);
  if (path == nullptr) return ENOENT;
  struct stat st {};
  const int error = LTPosix::statPath(path, st);
  if (error != 0) return error;
  info.size = static_cast<lt_uint64>(st.st_size);
  info.lastAccessTime = clampSeconds(st.st_atime);
  info.lastWriteTime = clampSeconds(st.st_mtime);
  // stat gives no creation time, so 0 is stored.
  info.creationTime = 0;
  info.isDirectory = S_ISDIR(st.st_mode);
  return 0;
}

std::FILE* LTFileUtils::openFile(const LTFileSpec& fileSpec, const char* mode) {
  const char* path = pathOf(fileSpec);
  if (path == nullptr || !acceptableMode(mode)) return nullptr;
  return LTPosix::openStream(path, mode);
}

std::FILE* LTFileUtils::reopenFile(const LTFileSpec& fileSpec, const char* mode, std::FILE* stream) {
  const char* path = pathOf(fileSpec);
  // A null stream is refused here and never reaches freopen.
  if (path == nullptr || !acceptableMode(mode) || stream == nullptr) return nullptr;
  return LTPosix::reopenStream(path, mode, stream);
}

LT_STATUS LTFileUtils::touchFile(const LTFileSpec& fileSpec) {
  // "a+b" creates a missing file without truncating an existing one; nothing is written, so only
  // existence is ensured.
  std::FILE* file = openFile(fileSpec, "a+b");
  if (file == nullptr) return LT_STS_Failure;
  std::fclose(file);
  return LT_STS_Success;
}

LT_STATUS LTFileUtils::deleteFile(const char* path) {
  if (path == nullptr) return LT_STS_UTIL_DeleteFailed;
  return deleteFile(LTFileSpec(path));
}

LT_STATUS LTFileUtils::deleteFile(const LTFileSpec& fileSpec) {
  const char* path = pathOf(fileSpec);
  // unlink does not remove directories, so a directory path gives LT_STS_UTIL_DeleteFailed.
  if (path == nullptr || !LTPosix::removeFile(path)) return LT_STS_UTIL_DeleteFailed;
  return LT_STS_Success;
}

LT_STATUS LTFileUtils::moveFile(const LTFileSpec& from, const LTFileSpec& to) {
  const char* source = pathOf(from);
  const char* target = pathOf(to);
  // Fails when the target already exists, because moveNoReplace never replaces.
  if (source == nullptr || target == nullptr || !moveNoReplace(source, target)) return LT_STS_UTIL_MoveFailed;
  return LT_STS_Success;
}

LT_STATUS LTFileUtils::copyFile(const LTFileSpec& from, const LTFileSpec& to) {
  const char* source = pathOf(from);
  const char* target = pathOf(to);
  struct stat sourceInfo {};
  // The source must exist before anything is opened, since its permission bits are reused for a
  // newly created target.
  if (source == nullptr || target == nullptr || LTPosix::statPath(source, sourceInfo) != 0) return LT_STS_Failure;
  struct stat targetInfo {};
  // Truncating the target would destroy a source that is the same file.
  if (LTPosix::statPath(target, targetInfo) == 0 && sameFile(sourceInfo, targetInfo)) return LT_STS_Failure;
  // The source is opened before the target is truncated, so an unreadable source leaves the target
  // unchanged.
  const int in = LTPosix::openFile(source, O_RDONLY);
  if (in < 0) return LT_STS_Failure;
  // 07777 keeps the permission, setuid, setgid and sticky bits. The umask still applies on
  // creation, and an existing target keeps its own mode.
  const int out = LTPosix::openFile(target, O_WRONLY | O_CREAT | O_TRUNC, sourceInfo.st_mode & 07777);
  bool ok = out >= 0 && copyContents(in, out);
  LTPosix::closeFile(in);
  // A failed close can report a lost write, so ok needs both the copy and the close to succeed.
  if (out >= 0) ok = LTPosix::closeFile(out) && ok;
  return ok ? LT_STS_Success : LT_STS_Failure;
}

bool LTFileUtils::isValidPath(const LTFileSpec& fileSpec) {
  const char* path = pathOf(fileSpec);
  if (path == nullptr) return false;
  // Besides a leading colon, any of * ? " < > | fails the path; an empty path passes.
  if (path[0] == ':') return false;
  return std::strpbrk(path, "*?\"<>|") == nullptr;
}

LT_STATUS LTFileUtils::createDirectory(const LTFileSpec& fileSpec, bool withParents) {
  if (!isValidPath(fileSpec)) return LT_STS_UTIL_MakeDirectoryFailed;
  const char* path = pathOf(fileSpec);
  // An empty path and an existing directory both count as done, and this also ends the climb
  // through parents.
  if (path[0] == '\0' || isDirectory(fileSpec)) return LT_STS_Success;
  if (withParents) {
    const LTFileSpec parent = fileSpec.getParent();
    // A spec equal to its own parent stops the recursion, so creation starts from the highest
    // missing ancestor and works down.
    if (parent != fileSpec) {
      const LT_STATUS status = createDirectory(parent, true);
      if (!LT_SUCCESS(status)) return status;
    }
  }
  // mkdir with 0777 leaves the final mode to the umask. Without withParents, a missing parent
  // makes it fail.
  return LTPosix::makeDirectory(path) ? LT_STS_Success : LT_STS_UTIL_MakeDirectoryFailed;
}

LT_STATUS LTFileUtils::listDirectory(const LTFileSpec& directory, std::vector<LTFileSpec>& files,
                                     std::vector<LTFileSpec>& directories) {
  // isDirectory follows links, so a link to a directory can be listed.
  if (!isDirectory(directory)) return LT_STS_UTIL_ListDirectoryFailed;
  DIR* dir = LTPosix::openDirectory(pathOf(directory));
  if (dir == nullptr) return LT_STS_UTIL_ListDirectoryFailed;
  struct Entry {
    std::string name;
    bool isDirectory;
  };
  std::vector<Entry> entries;
  // readdir returns null both at the end and on error, and only errno tells the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Classified without following links: a link counts as a file.
    struct stat info {};
    const LTFileSpec full(directory, name.c_str());
    // If lstat fails, the entry is also counted as a file.
    const bool isDir = LTPosix::lstatPath(full.getNativePath(), info) == 0 && S_ISDIR(info.st_mode);
    entries.push_back({name, isDir});
  }
  // errno is read before closedir, which may change it.
  const bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return LT_STS_UTIL_ListDirectoryFailed;
  // Sorting by name with std::string's comparison gives a fixed order, whatever order readdir
  // returns.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // Entries are appended after whatever the caller's vectors already hold.
  for (const Entry& entry : entries) {
    (entry.isDirectory ? directories : files).emplace_back(directory, entry.name.c_str());
  }
  return LT_STS_Success;
}

LT_STATUS LTFileUtils::removeDirectory(const LTFileSpec& fileSpec, bool withContents) {
  const char* path = pathOf(fileSpec);
  if (path == nullptr) return LT_STS_UTIL_DeleteFailed;
  struct stat info {};
  // A link to a directory is not a directory to empty: its target stays untouched.
  if (LTPosix::lstatPath(path, info) == 0 && S_ISLNK(info.st_mode)) return LT_STS_UTIL_DeleteFailed;
  // Subdirectories are emptied and removed before the files. The first failure stops the walk, and
  // anything already removed stays gone.
  if (withContents) {
    std::vector<LTFileSpec> files;
    std::vector<LTFileSpec> directories;
    LT_STATUS status = listDirectory(fileSpec, files, directories);
    if (!LT_SUCCESS(status)) return status;
    for (const LTFileSpec& directory : directories) {
      status = removeDirectory(directory, true);
      if (!LT_SUCCESS(status)) return status;
    }
    for (const LTFileSpec& file : files) {
      status = deleteFile(file);
      if (!LT_SUCCESS(status)) return status;
    }
  }
  // rmdir removes only an empty directory, so without withContents a non-empty one gives
  // LT_STS_UTIL_DeleteFailed.
  return LTPosix::removeDirectory(path) ? LT_STS_Success : LT_STS_UTIL_DeleteFailed;
}

LT_STATUS LTFileUtils::makeTempFile(const LTFileSpec& directory, const char* prefix, LTFileSpec& tempFile) {
  std::string dir;
  std::string name;
  try {
    dir = tempDirectoryFor(directory);
    // A chosen directory that does not exist falls back to the current directory.
    if (!fileExists(dir.c_str())) dir = ".";
    // At most three characters of the prefix, then the six that mkstemp replaces.
    name.assign(prefix != nullptr ? prefix : "lti");
    // E.g. prefix "raster" gives "rasXXXXXX", and a null prefix gives "ltiXXXXXX".
    name.resize(std::min<std::size_t>(name.size(), 3));
    name.append("XXXXXX");
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  LT_ASSERT(LTFileUtils::fileExists(dir.c_str()) == true);
  std::string pathTemplate = LTFileSpec(dir.c_str(), name.c_str()).getUtf8Path();
  // makeTemp rewrites the six X characters in place, so pathTemplate then holds the created file's
  // path.
  const int fd = LTPosix::makeTemp(pathTemplate);
  if (fd < 0) return LT_STS_UTIL_TempFileFailed;
  // Only the name is kept; the descriptor is closed at once.
  LTPosix::closeFile(fd);
  tempFile = LTFileSpec(pathTemplate.c_str());
  // touchFile checks that the new file can be opened, and its status becomes the result.
  return touchFile(tempFile);
}

LTFileSpec LTFileUtils::getCurrentDirectory() {
  std::string path;
  // An empty spec is the signal that the current directory could not be read.
  if (!LTPosix::currentDirectory(path)) return LTFileSpec();
  return LTFileSpec(path.c_str());
}

lt_uint32 LTFileUtils::fileTimeToUnix(lt_uint64 fileTime) {
  constexpr lt_uint64 kEpochOffset = 116444736000000000ull;  // 100 ns from 1601 to 1970
  if (fileTime == 0) return 0;
  // Times before 1970 have no place in the 32-bit count.
  if (fileTime < kEpochOffset) return 0;
  // Whole seconds only, with the remainder truncated: kEpochOffset + 25000000 gives 2.
  const lt_uint64 seconds = (fileTime - kEpochOffset) / 10000000ull;
  LT_ASSERT(seconds < ((lt_uint64)1 << 32));
  // When the assertion is compiled out, the clamp saturates at the largest 32-bit value.
  return static_cast<lt_uint32>(std::min<lt_uint64>(seconds, std::numeric_limits<lt_uint32>::max()));
}

}  // namespace Rastrel
