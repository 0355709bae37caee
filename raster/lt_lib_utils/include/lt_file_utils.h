#pragma once
// LTFileUtils: static operations on files and directories named by file
// specifications. Every descriptor they open is close-on-exec.

#include <cstdio>
#include <vector>

#include "lt_file_spec.h"
#include "lt_status.h"

namespace Rastrel {

class LTFileUtils {
 public:
  struct FileInfo {
    lt_uint64 size = 0;
    lt_uint32 lastAccessTime = 0;  // seconds since 1970; 0 when unknown
    lt_uint32 lastWriteTime = 0;
    lt_uint32 creationTime = 0;    // Linux keeps none: 0
    bool isDirectory = false;
  };

  // Files and directories alike; false for no text.
  static bool fileExists(const char* path);
  static bool fileExists(const LTFileSpec& fileSpec);
  static bool isDirectory(const LTFileSpec& fileSpec);
  // -1 when the file cannot be queried.
  static lt_int64 getFileSize(const LTFileSpec& fileSpec);
  // 0 when the file cannot be queried.
  static lt_uint32 getLastAccessTime(const LTFileSpec& fileSpec);
  // 0, or the system's error number (errno) on failure.
  static int getFileInfo(const LTFileSpec& fileSpec, FileInfo& info);

  // fopen and freopen; no mode, or one longer than 9 characters, gives null.
  static std::FILE* openFile(const LTFileSpec& fileSpec, const char* mode);
  static std::FILE* reopenFile(const LTFileSpec& fileSpec, const char* mode, std::FILE* stream);
  // Creates the file when absent, keeping its contents; 1 when it cannot be opened.
  static LT_STATUS touchFile(const LTFileSpec& fileSpec);

  // 3030 for no text or a file that cannot be deleted.
  static LT_STATUS deleteFile(const char* path);
  static LT_STATUS deleteFile(const LTFileSpec& fileSpec);
  // 3031 when the target exists or the move fails.
  static LT_STATUS moveFile(const LTFileSpec& from, const LTFileSpec& to);
  // Replaces an existing target; 1 when the source is missing or the copy fails.
  static LT_STATUS copyFile(const LTFileSpec& from, const LTFileSpec& to);

  // False without a name, or for a name holding * ? " < > | or starting with ":".
  static bool isValidPath(const LTFileSpec& fileSpec);
  // 0, or 3032.
  static LT_STATUS createDirectory(const LTFileSpec& fileSpec, bool withParents);
  // Entries sorted by name; a symbolic link counts as a file. 0, or 3033.
  static LT_STATUS listDirectory(const LTFileSpec& directory, std::vector<LTFileSpec>& files,
                                 std::vector<LTFileSpec>& directories);
  // Never follows a symbolic link. 0, 3030 or the first failure of the contents.
  static LT_STATUS removeDirectory(const LTFileSpec& fileSpec, bool withContents);
  // Creates "<dir>/<up to 3 prefix chars>XXXXXX"; the directory defaults to
  // TMPDIR, TEMP, "/tmp", then "."; the prefix to "lti". 0, 8, 3037 or 1.
  static LT_STATUS makeTempFile(const LTFileSpec& directory, const char* prefix, LTFileSpec& tempFile);
  // An empty file specification when the directory cannot be read.
  static LTFileSpec getCurrentDirectory();
  // 100-nanosecond intervals since 1601 to seconds since 1970; 0 stays 0.
  static lt_uint32 fileTimeToUnix(lt_uint64 fileTime);
};

}  // namespace Rastrel
