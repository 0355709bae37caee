#pragma once
// Pure path arithmetic over text, for a given set of separator rules.
//
// Linux: only "/" separates and is written; "\" is an ordinary file-name byte,
// and an absolute path starts with "/". Windows: "\" and "/" both separate,
// "\" is written, drive letters ("C:\") and "\\server" paths are absolute.

#include <string>
#include <string_view>

namespace Rastrel {

struct LTPathRules {
  char written;           // the separator the library adds
  bool backslashSeparates;  // "\" counts as a separator too
  bool drives;            // "X:" prefixes are drive names

  bool isSeparator(char c) const { return c == '/' || (backslashSeparates && c == '\\'); }

  static const LTPathRules& host();
  static const LTPathRules& posix();
  static const LTPathRules& windows();
};

namespace LTPath {

// p1, then p2 (when given), then p3 (only when p2 was given). Each appended
// piece replaces the separators at the end of the text so far by one
// separator; nothing is added in front of a piece when the text so far is empty.
std::string join(std::string_view p1, const std::string_view* p2, const std::string_view* p3,
                 const LTPathRules& rules);

bool isAbsolute(std::string_view path, const LTPathRules& rules);
// The directory part: "C:\dir" of "C:\dir\a.sid", "C:\" of "C:\a.sid",
// "." of "a.sid", the root separator of a file right below the root.
std::string parent(std::string_view path, const LTPathRules& rules);
// Offset of the file name in the path; separators at the end belong to it.
std::size_t fileNameOffset(std::string_view path, const LTPathRules& rules);
// Offset just after the last "." anywhere in the path, or npos.
std::size_t extensionOffset(std::string_view path);
// The path up to and including its last "." (a "." appended when there is
// none), followed by the new extension.
std::string replaceExtension(std::string_view path, std::string_view extension);
// The text before the last "."; the path unchanged when it has none.
std::string removeExtension(std::string_view path);
// Every separator other than "/" becomes "/".
std::string withForwardSlashes(std::string_view path, const LTPathRules& rules);

}  // namespace LTPath
}  // namespace Rastrel
