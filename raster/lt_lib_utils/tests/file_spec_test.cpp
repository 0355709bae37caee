/*
 * Checks the path rules for POSIX and Windows through tables of joins and path parts, and checks
 * LTFileSpec's construction, conversion and cached path forms. The tables pin down the edge cases:
 * which separators are recognized, absent versus empty pieces, trailing separators, and where an
 * extension begins.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lt_file_spec.h"
#include "lt_path_rules.h"
#include "test_support/assert_capture.h"

namespace Rastrel {
namespace {

const LTPathRules& posix = LTPathRules::posix();
const LTPathRules& windows = LTPathRules::windows();

// Turns null C strings into null view pointers, so an absent piece stays distinct from an empty
// one, which join treats differently.
std::string join(const char* p1, const char* p2, const char* p3, const LTPathRules& rules) {
  const std::string_view v2 = p2 != nullptr ? p2 : "";
  const std::string_view v3 = p3 != nullptr ? p3 : "";
  return LTPath::join(p1, p2 != nullptr ? &v2 : nullptr, p3 != nullptr ? &v3 : nullptr, rules);
}

TEST(PathRules, JoinTable) {
  const struct {
    const LTPathRules& rules;
    const char *p1, *p2, *p3, *joined;
  } cases[] = {
      {windows, "C:\\maps\\", "tiles/", "a.sid", "C:\\maps\\tiles\\a.sid"},
      {windows, "C:\\maps", nullptr, "a.sid", "C:\\maps"},  // a third piece needs a second
      {windows, "a", "", "b", "a\\b"},
      {posix, "/maps/", "tiles//", "a.sid", "/maps/tiles/a.sid"},
      {posix, "/maps\\", "a.sid", nullptr, "/maps\\/a.sid"},  // "\" is a name byte
      {posix, "/", "a", nullptr, "/a"},
      {posix, "", "a", nullptr, "a"},  // nothing to separate from
      {posix, "maps", nullptr, nullptr, "maps"},
  };
  // Windows rewrites "/" in a piece to "\", POSIX merges the doubled "/", and an empty second
  // piece still adds one separator.
  for (const auto& c : cases) {
    EXPECT_EQ(join(c.p1, c.p2, c.p3, c.rules), c.joined) << c.p1;
  }
}

TEST(PathRules, PartsTable) {
  const struct {
    const LTPathRules& rules;
    const char* path;
    const char* parent;
    const char* fileName;
    const char* extension;
    bool absolute;
  } cases[] = {
      {windows, "C:\\dir\\tile.sid", "C:\\dir", "tile.sid", "sid", true},
      {windows, "C:\\tile.sid", "C:\\", "tile.sid", "sid", true},
      {windows, "tile.sid", ".", "tile.sid", "sid", false},
      {windows, "\\tile.sid", "\\", "tile.sid", "sid", false},
      {windows, "C:\\maps.v\\a", "C:\\maps.v", "a", "v\\a", true},
      {windows, "c:\\x", "c:\\", "x", "", true},
      {windows, "\\\\server\\share", "\\\\server", "share", "", true},
      {windows, "C:/x", "C:/", "x", "", false},
      {windows, "x\\y", "x", "y", "", false},
      {windows, "C:\\", "C:\\", "C:\\", "", true},
      {windows, "C:\\dir\\", "C:\\", "dir\\", "", true},
      {windows, "a/b", "a", "b", "", false},
      {posix, "/maps/tile.sid", "/maps", "tile.sid", "sid", true},
      {posix, "/tile.sid", "/", "tile.sid", "sid", true},
      {posix, "tile.sid", ".", "tile.sid", "sid", false},
      {posix, "maps\\tile.sid", ".", "maps\\tile.sid", "sid", false},
      {posix, "C:\\x", ".", "C:\\x", "", false},
      {posix, "/maps.v/a", "/maps.v", "a", "v/a", true},
      {posix, "/maps/dir/", "/maps", "dir/", "", true},
      {posix, "/", "/", "/", "", true},
      {posix, "", ".", "", "", false},
  };
  // Notable rows: a relative name has the parent "."; under Windows, "C:/x" and "\tile.sid" are
  // not absolute while a "\\server" path is; a trailing separator stays part of the file name; and
  // the extension starts after the last "." anywhere in the path, so "C:\maps.v\a" has the
  // extension "v\a".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LTPath::parent(c.path, c.rules), c.parent);
    EXPECT_STREQ(c.path + LTPath::fileNameOffset(c.path, c.rules), c.fileName);
    // extensionOffset takes no rules and returns npos when the path has no "."; that case is
    // compared as an empty string.
    const std::size_t ext = LTPath::extensionOffset(c.path);
    EXPECT_STREQ(ext == std::string_view::npos ? "" : c.path + ext, c.extension);
    EXPECT_EQ(LTPath::isAbsolute(c.path, c.rules), c.absolute);
  }
}

// replaceExtension adds an extension when there is none, removeExtension drops only the last one,
// and withForwardSlashes changes backslashes only under Windows rules.
TEST(PathRules, ExtensionEdits) {
  EXPECT_EQ(LTPath::replaceExtension("C:\\maps\\a.sid", "sdw"), "C:\\maps\\a.sdw");
  EXPECT_EQ(LTPath::replaceExtension("C:\\maps\\a", "sdw"), "C:\\maps\\a.sdw");
  EXPECT_EQ(LTPath::removeExtension("a.b.c"), "a.b");
  EXPECT_EQ(LTPath::removeExtension("abc"), "abc");
  EXPECT_EQ(LTPath::withForwardSlashes("C:\\maps\\a.sid", windows), "C:/maps/a.sid");
  EXPECT_EQ(LTPath::withForwardSlashes("/a\\b", posix), "/a\\b");
}

// Pieces may be specs, UTF-8 strings or UTF-16 strings; UTF-16 pieces come out as UTF-8. A default
// spec has a null path and equals a copy of itself.
TEST(LTFileSpec, BuildsFromPiecesOfEveryKind) {
  const LTFileSpec dir("/maps/");
  EXPECT_STREQ(LTFileSpec(dir, "tiles/", "a.sid").getUtf8Path(), "/maps/tiles/a.sid");
  EXPECT_STREQ(LTFileSpec(u"/maps", u"t\u00e4l", u"\U0001F5FA.sid").getUtf8Path(),
               "/maps/t\xc3\xa4l/\xf0\x9f\x97\xba.sid");
  EXPECT_STREQ(LTFileSpec(dir, LTFileSpec("sub"), LTFileSpec("a.sid")).getUtf8Path(), "/maps/sub/a.sid");
  EXPECT_STREQ(LTFileSpec(dir, LTFileSpec("sub"), u"b.sid").getUtf8Path(), "/maps/sub/b.sid");
  EXPECT_STREQ(LTFileSpec(dir, u"x").getUtf8Path(), "/maps/x");
  EXPECT_EQ(LTFileSpec().getUtf8Path(), nullptr);
  EXPECT_EQ(LTFileSpec(), LTFileSpec(LTFileSpec()));
  EXPECT_NE(LTFileSpec("a"), LTFileSpec());
}

TEST(LTFileSpec, AbsentFirstPieceIsReportedAndLeavesNoPath) {
  TestSupport::AssertCapture capture;
  const LTFileSpec spec(static_cast<const char*>(nullptr), "a");
  EXPECT_EQ(spec.getUtf8Path(), nullptr);
  ASSERT_EQ(capture.count(), 1u);
  // The failure goes to the assert handler rather than being thrown, and the spec then acts as
  // empty: it is not absolute and has an empty extension.
  EXPECT_EQ(capture.assertions()[0].expression, "p1 != NULL");
  EXPECT_FALSE(spec.isAbsolute());
  EXPECT_STREQ(spec.getExtension(), "");
}

TEST(LTFileSpec, IllFormedWidePieceThrowsFailure) {
  // 0xD800 is a lone high surrogate, so this UTF-16 text cannot be converted.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  try {
    LTFileSpec spec(lone);
    FAIL() << "no exception";
  } catch (const LTUtilException& e) {
    EXPECT_EQ(e.getStatusCode(), LT_STS_Failure);
  }
}

// Derived forms are cached: a second getNativePath returns the very same pointer, and each edit
// rebuilds the forms.
TEST(LTFileSpec, CachedFormsAreKeptAndRemadeAfterAChange) {
  LTFileSpec spec("/maps/a.sid");
  const char* native = spec.getNativePath();
  EXPECT_STREQ(native, "/maps/a.sid");
  EXPECT_EQ(spec.getNativePath(), native);
  EXPECT_EQ(std::u16string(spec.getWidePath()), u"/maps/a.sid");
  spec.replaceExtension("sdw");
  EXPECT_STREQ(spec.getUtf8Path(), "/maps/a.sdw");
  EXPECT_STREQ(spec.getNativePath(), "/maps/a.sdw");
  EXPECT_EQ(std::u16string(spec.getWidePath()), u"/maps/a.sdw");
  spec.removeExtension();
  EXPECT_STREQ(spec.getNativePath(), "/maps/a");
  // A null extension still leaves the "." in the name.
  spec.replaceExtension(nullptr);
  EXPECT_STREQ(spec.getUtf8Path(), "/maps/a.");
  EXPECT_STREQ(spec.getFileName(), "a.");
  EXPECT_EQ(spec.getParent(), LTFileSpec("/maps"));
  EXPECT_TRUE(spec.isAbsolute());
  EXPECT_FALSE(LTFileSpec("maps/a").isAbsolute());
  LTFileSpec copy;
  copy = spec;
  EXPECT_EQ(copy, spec);
  // Copy assignment makes an equal spec with its own storage, so the pointers differ.
  EXPECT_NE(copy.getUtf8Path(), spec.getUtf8Path());
}

TEST(LTFileSpec, InvalidUtf8PathHasNoWideForm) {
  const LTFileSpec spec("/maps/\xff.sid");
  EXPECT_STREQ(spec.getNativePath(), "/maps/\xff.sid");  // the bytes still name the file
  // A path that is not valid UTF-8 has no UTF-16 form, so getWidePath returns null.
  EXPECT_EQ(spec.getWidePath(), nullptr);
}

}  // namespace
}  // namespace Rastrel
