#pragma once
// The small POSIX layer the image library's file operations use in place of
// the Windows calls. Paths are UTF-8 bytes passed unchanged; every
// descriptor is opened close-on-exec, since the JVM forks.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "lt_types.h"

namespace Rastrel {
namespace LTPosix {

// open(2) with O_CLOEXEC, retried when interrupted; -1 on failure.
int openFile(const char* path, int flags, mode_t mode = 0666);
// close(2); false on failure.
bool closeFile(int fd);
// Reads until count bytes arrived, the end of the file or an error (short
// and interrupted reads are resumed); the number of bytes read, -1 when
// nothing could be read because of an error.
long long readFully(int fd, void* buffer, std::size_t count);
// Writes all bytes unless an error stops it; the number written, -1 when
// nothing could be written because of an error.
long long writeFully(int fd, const void* buffer, std::size_t count);
// lseek(2) with a 64-bit offset; -1 on failure.
lt_int64 seek(int fd, lt_int64 offset, int whence);

// fopen/freopen with glibc's "e" flag (close-on-exec) added to the mode.
std::FILE* openStream(const char* path, const char* mode);
std::FILE* reopenStream(const char* path, const char* mode, std::FILE* stream);

// stat/lstat; 0 or errno.
int statPath(const char* path, struct stat& info);
int lstatPath(const char* path, struct stat& info);
bool removeFile(const char* path);
bool makeDirectory(const char* path);
bool removeDirectory(const char* path);
DIR* openDirectory(const char* path);
// The current directory; false when it cannot be read.
bool currentDirectory(std::string& path);
// mkstemp on the template (its last six characters "XXXXXX"), close-on-exec;
// the descriptor or -1.
int makeTemp(std::string& pathTemplate);

}  // namespace LTPosix
}  // namespace Rastrel
