/*
 * Tests the file utilities against real files in temporary directories: existence, sizes and
 * times; opening, touching, copying, moving and deleting; directory creation, listing and removal;
 * temporary file naming; and file time conversion. EnvSetting saves and restores an environment
 * variable, so the temporary file tests can choose which of TMPDIR and TEMP is set.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lt_file_utils.h"
#include "test_support/temp_dir.h"

namespace Rastrel {
namespace {

using TestSupport::TempDir;

LTFileSpec spec(const std::string& path) { return LTFileSpec(path.c_str()); }

// Keeps only the file names, so listings compare without the temporary directory's path.
std::vector<std::string> names(const std::vector<LTFileSpec>& specs) {
  std::vector<std::string> out;
  for (const LTFileSpec& s : specs) out.emplace_back(s.getFileName());
  return out;
}

// Sets or clears an environment variable for the life of the object.
class EnvSetting {
 public:
  // The old value is copied into a string before setenv runs, since the pointer getenv returned
  // may not survive the change.
  EnvSetting(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the previous value, or unsets the variable if it had none.
  ~EnvSetting() {
    if (m_had) {
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

TEST(LTFileUtils, ExistenceSizesAndTimes) {
  TempDir dir;
  const std::string file = dir.write("a.sid", "12345");
  EXPECT_TRUE(LTFileUtils::fileExists(file.c_str()));
  // fileExists is also true for a directory, and false for a null path.
  EXPECT_TRUE(LTFileUtils::fileExists(spec(dir.path())));
  EXPECT_FALSE(LTFileUtils::fileExists(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(LTFileUtils::fileExists(spec(dir.file("missing"))));
  EXPECT_TRUE(LTFileUtils::isDirectory(spec(dir.path())));
  EXPECT_FALSE(LTFileUtils::isDirectory(spec(file)));
  EXPECT_EQ(LTFileUtils::getFileSize(spec(file)), 5);
  EXPECT_EQ(LTFileUtils::getFileSize(spec(dir.file("missing"))), -1);
  EXPECT_GT(LTFileUtils::getLastAccessTime(spec(file)), 1600000000u);
  LTFileUtils::FileInfo info;
  // getFileInfo returns the errno value: ENOENT for a missing file and 0 on success.
  EXPECT_EQ(LTFileUtils::getFileInfo(spec(dir.file("missing")), info), ENOENT);
  EXPECT_EQ(LTFileUtils::getFileInfo(spec(file), info), 0);
  EXPECT_EQ(info.size, 5u);
  EXPECT_FALSE(info.isDirectory);
}

// 3 << 30 is 3221225472 bytes, more than a signed 32-bit size can hold. ftruncate makes the file
// sparse, so no data is written.
TEST(LTFileUtils, SizeOfASparseFileBeyondFourGigabytes) {
  TempDir dir;
  const std::string path = dir.file("big");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
  ::close(fd);
  EXPECT_EQ(LTFileUtils::getFileSize(spec(path)), 3LL << 30);
}

TEST(LTFileUtils, OpenTouchCopyMoveDelete) {
  TempDir dir;
  const std::string a = dir.write("a", "first");
  const std::string b = dir.write("b", "second, longer");
  // A null mode and a ten-character mode are both refused with null.
  EXPECT_EQ(LTFileUtils::openFile(spec(a), nullptr), nullptr);
  EXPECT_EQ(LTFileUtils::openFile(spec(a), "rbbbbbbbbb"), nullptr);  // ten characters
  std::FILE* f = LTFileUtils::openFile(spec(a), "rb");
  ASSERT_NE(f, nullptr);
  // reopenFile moves the stream onto b, so the first byte read comes from "second".
  f = LTFileUtils::reopenFile(spec(b), "rb", f);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 's');
  std::fclose(f);

  // touchFile keeps an existing file's contents, creates a missing file, and returns 1 when the
  // parent directory does not exist.
  EXPECT_EQ(LTFileUtils::touchFile(spec(a)), 0u);
  EXPECT_EQ(TestSupport::readAll(a), "first");
  EXPECT_EQ(LTFileUtils::touchFile(spec(dir.file("new"))), 0u);
  EXPECT_TRUE(LTFileUtils::fileExists(spec(dir.file("new"))));
  EXPECT_EQ(LTFileUtils::touchFile(spec(dir.file("no/such/new"))), 1u);

  EXPECT_EQ(LTFileUtils::copyFile(spec(b), spec(a)), 0u);  // replaces the target
  EXPECT_EQ(TestSupport::readAll(a), "second, longer");
  EXPECT_EQ(LTFileUtils::copyFile(spec(dir.file("missing")), spec(a)), 1u);
  // Copying a file onto itself fails and must leave its content intact.
  EXPECT_EQ(LTFileUtils::copyFile(spec(a), spec(a)), 1u);
  EXPECT_EQ(TestSupport::readAll(a), "second, longer");

  const std::string c = dir.write("c", "third");
  EXPECT_EQ(LTFileUtils::moveFile(spec(c), spec(a)), LT_STS_UTIL_MoveFailed);  // never replaces
  EXPECT_EQ(TestSupport::readAll(a), "second, longer");
  EXPECT_EQ(TestSupport::readAll(c), "third");
  EXPECT_EQ(LTFileUtils::moveFile(spec(c), spec(dir.file("d"))), 0u);
  EXPECT_FALSE(LTFileUtils::fileExists(spec(c)));
  EXPECT_EQ(TestSupport::readAll(dir.file("d")), "third");

  // deleteFile fails for a null path, for a file already gone and for a directory.
  EXPECT_EQ(LTFileUtils::deleteFile(static_cast<const char*>(nullptr)), LT_STS_UTIL_DeleteFailed);
  EXPECT_EQ(LTFileUtils::deleteFile(dir.file("d").c_str()), 0u);
  EXPECT_EQ(LTFileUtils::deleteFile(spec(dir.file("d"))), LT_STS_UTIL_DeleteFailed);
  EXPECT_EQ(LTFileUtils::deleteFile(spec(dir.path())), LT_STS_UTIL_DeleteFailed);  // a directory
}

TEST(LTFileUtils, DirectoriesAreMadeListedAndRemoved) {
  TempDir dir;
  // isValidPath rejects an empty spec and a leading ":", but accepts ":" and "\" elsewhere in the
  // path.
  EXPECT_FALSE(LTFileUtils::isValidPath(LTFileSpec()));
  EXPECT_FALSE(LTFileUtils::isValidPath(spec(":x")));
  EXPECT_TRUE(LTFileUtils::isValidPath(spec("a:b\\c")));
  // Creating an existing directory succeeds; a name with "?" is refused and leaves nothing behind,
  // and a missing parent needs the recursive flag.
  EXPECT_EQ(LTFileUtils::createDirectory(spec(dir.path()), false), 0u);
  EXPECT_EQ(LTFileUtils::createDirectory(spec(dir.file("what?")), false), LT_STS_UTIL_MakeDirectoryFailed);
  EXPECT_FALSE(LTFileUtils::fileExists(spec(dir.file("what?"))));
  EXPECT_EQ(LTFileUtils::createDirectory(spec(dir.file("x/y")), false), LT_STS_UTIL_MakeDirectoryFailed);
  EXPECT_EQ(LTFileUtils::createDirectory(spec(dir.file("x/y/z")), true), 0u);
  EXPECT_TRUE(LTFileUtils::isDirectory(spec(dir.file("x/y/z"))));

  std::vector<LTFileSpec> files, dirs;
  EXPECT_EQ(LTFileUtils::listDirectory(spec(dir.write("plain", "p")), files, dirs), LT_STS_UTIL_ListDirectoryFailed);
  EXPECT_EQ(LTFileUtils::listDirectory(spec(dir.file("x/y/z")), files, dirs), 0u);
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(dirs.empty());

  dir.write("x/b", "");
  dir.write("x/a", "");
  dir.write("x/B", "");
  ASSERT_EQ(::symlink(dir.file("x/y").c_str(), dir.file("x/link").c_str()), 0);
  // Files are listed in byte order, so "B" (0x42) comes before "a" and "b". The link to a
  // directory is listed among the files, and directory entries carry full paths.
  EXPECT_EQ(LTFileUtils::listDirectory(spec(dir.file("x")), files, dirs), 0u);
  EXPECT_EQ(names(files), (std::vector<std::string>{"B", "a", "b", "link"}));
  EXPECT_EQ(names(dirs), (std::vector<std::string>{"y"}));
  EXPECT_STREQ(dirs[0].getUtf8Path(), dir.file("x/y").c_str());

  EXPECT_EQ(LTFileUtils::removeDirectory(spec(dir.file("x")), false), LT_STS_UTIL_DeleteFailed);  // not empty
  EXPECT_EQ(LTFileUtils::removeDirectory(spec(dir.file("x")), true), 0u);
  EXPECT_FALSE(LTFileUtils::fileExists(spec(dir.file("x"))));
}

// A link inside the tree points back at the temporary directory, which holds both the tree and the
// sentinel. Recursive removal must delete the link rather than follow it, and removing through a
// link to a directory fails.
TEST(LTFileUtils, RemovalNeverFollowsALinkedDirectory) {
  TempDir dir;
  const std::string sentinel = dir.write("outside-sentinel", "keep me");
  ASSERT_EQ(LTFileUtils::createDirectory(spec(dir.file("tree/sub")), true), 0u);
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("tree/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("tree-link").c_str()), 0);
  EXPECT_EQ(LTFileUtils::removeDirectory(spec(dir.file("tree-link")), true), LT_STS_UTIL_DeleteFailed);
  EXPECT_EQ(LTFileUtils::removeDirectory(spec(dir.file("tree")), true), 0u);
  EXPECT_EQ(TestSupport::readAll(sentinel), "keep me");
  EXPECT_FALSE(LTFileUtils::fileExists(spec(dir.file("tree"))));
}

// Temp files go to TMPDIR, else TEMP, else /tmp; they go to "." when TMPDIR names a missing
// directory, and to the directory argument when one is given.
TEST(LTFileUtils, TemporaryFilesFollowTmpdirThenTempThenTmp) {
  TempDir first, second;
  LTFileSpec made;
  {
    EnvSetting tmpdir("TMPDIR", first.path().c_str());
    EnvSetting temp("TEMP", second.path().c_str());
    ASSERT_EQ(LTFileUtils::makeTempFile(LTFileSpec(), "prefix", made), 0u);
    EXPECT_EQ(made.getParent(), spec(first.path()));
    // The prefix is cut to its first three characters, the whole name is nine characters long, and
    // the file is created empty.
    EXPECT_EQ(std::string(made.getFileName()).substr(0, 3), "pre");
    EXPECT_EQ(std::string(made.getFileName()).size(), 9u);
    EXPECT_EQ(LTFileUtils::getFileSize(made), 0);
  }
  {
    EnvSetting tmpdir("TMPDIR", nullptr);
    EnvSetting temp("TEMP", second.path().c_str());
    ASSERT_EQ(LTFileUtils::makeTempFile(LTFileSpec(), nullptr, made), 0u);
    EXPECT_EQ(made.getParent(), spec(second.path()));
    // A null prefix falls back to "lti".
    EXPECT_EQ(std::string(made.getFileName()).substr(0, 3), "lti");
  }
  {
    EnvSetting tmpdir("TMPDIR", nullptr);
    EnvSetting temp("TEMP", nullptr);
    ASSERT_EQ(LTFileUtils::makeTempFile(LTFileSpec(), "x", made), 0u);
    EXPECT_EQ(made.getParent(), spec("/tmp"));
    EXPECT_EQ(LTFileUtils::deleteFile(made), 0u);
  }
  {
    EnvSetting tmpdir("TMPDIR", first.file("missing").c_str());
    // The working directory is switched so that a file made in "." can be found, and it is
    // restored afterwards; makeTempFile itself must leave it unchanged.
    const std::string cwd = LTFileUtils::getCurrentDirectory().getUtf8Path();
    ASSERT_EQ(::chdir(second.path().c_str()), 0);
    ASSERT_EQ(LTFileUtils::makeTempFile(LTFileSpec(), "x", made), 0u);
    EXPECT_EQ(made.getParent(), spec("."));
    EXPECT_TRUE(LTFileUtils::fileExists(spec(second.file(made.getFileName()))));
    EXPECT_EQ(LTFileUtils::getCurrentDirectory(), spec(second.path()));
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
  }
  EXPECT_EQ(LTFileUtils::makeTempFile(spec(first.path()), "abc", made), 0u);
  EXPECT_EQ(made.getParent(), spec(first.path()));
}

TEST(LTFileUtils, FileTimesToUnixSeconds) {
  // Ticks are 100 ns long: 50000000 ticks past the offset are 5 s, and 59999999 ticks are
  // truncated to 5 rather than rounded.
  EXPECT_EQ(LTFileUtils::fileTimeToUnix(0), 0u);
  EXPECT_EQ(LTFileUtils::fileTimeToUnix(116444736000000000ull + 50000000ull), 5u);
  EXPECT_EQ(LTFileUtils::fileTimeToUnix(116444736000000000ull + 59999999ull), 5u);
  EXPECT_EQ(LTFileUtils::fileTimeToUnix(1000), 0u);  // before 1970
}

}  // namespace
}  // namespace Rastrel
