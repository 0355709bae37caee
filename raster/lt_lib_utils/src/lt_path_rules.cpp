/*
 * Joins, splits and rewrites path text under an LTPathRules value, which gives the separator to
 * write, the characters counted as separators, and whether drive letters apply. These functions
 * work on the text alone and never touch the file system. The host rules are the POSIX ones.
 * parent and fileNameOffset share findTail, which skips separators at the end and finds the last
 * component.
 */
#include "lt_path_rules.h"

namespace Rastrel {

const LTPathRules& LTPathRules::posix() {
  static const LTPathRules rules{'/', false, false};
  return rules;
}

const LTPathRules& LTPathRules::windows() {
  static const LTPathRules rules{'\\', true, true};
  return rules;
}

const LTPathRules& LTPathRules::host() { return posix(); }

namespace LTPath {
namespace {

// With POSIX rules "a/" plus "b" gives "a/b": trailing separators are trimmed, then one written
// separator is added. An empty text takes the piece with no separator in front.
void appendPiece(std::string& text, std::string_view piece, const LTPathRules& rules) {
  if (!text.empty()) {
    while (!text.empty() && rules.isSeparator(text.back())) text.pop_back();
    text.push_back(rules.written);
  }
  text.append(piece);
}

// The end of the path once separators at its end are skipped (a separator
// right after a drive's colon is kept), and the start of the component
// before that end.
struct Tail {
  std::size_t end;
  std::size_t start;
};

// With POSIX rules "a/bc//" gives end 4 and start 2. Under drive rules "C:\" keeps its separator,
// giving end 3 and start 3.
Tail findTail(std::string_view path, const LTPathRules& rules) {
  std::size_t end = path.size();
  while (end > 0 && rules.isSeparator(path[end - 1]) &&
         !(rules.drives && end >= 2 && path[end - 2] == ':')) {
    --end;
  }
  std::size_t start = end;
  while (start > 0 && !rules.isSeparator(path[start - 1])) --start;
  return Tail{end, start};
}

}  // namespace

// p3 is used only when p2 is given.
std::string join(std::string_view p1, const std::string_view* p2, const std::string_view* p3,
                 const LTPathRules& rules) {
  std::string text(p1);
  if (p2 != nullptr) {
    appendPiece(text, *p2, rules);
    if (p3 != nullptr) appendPiece(text, *p3, rules);
  }
  return text;
}

bool isAbsolute(std::string_view path, const LTPathRules& rules) {
  if (!rules.drives) return !path.empty() && path[0] == '/';
  // Two leading backslashes mark a UNC path; "C:" with no backslash after the colon is not
  // absolute.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
  return path.size() >= 3 && path[0] >= 'A' && path[0] <= 'z' && path[1] == ':' && path[2] == '\\';
}

std::string parent(std::string_view path, const LTPathRules& rules) {
  // E.g. "a/b/c" gives start 4; the separator before it is dropped, giving "a/b".
  const std::size_t kept = findTail(path, rules).start;
  // With no separator before the component, a leading separator such as "/" is its own parent, and
  // a bare name's parent is ".".
  if (kept == 0) {
    if (!path.empty() && rules.isSeparator(path[0])) return std::string(1, path[0]);
    return ".";
  }
  if (kept >= 2 && path[kept - 2] != ':') return std::string(path.substr(0, kept - 1));
  // A root keeps its separator: "/x" gives "/", and under drive rules "C:\x" gives "C:\".
  return std::string(path.substr(0, kept));
}

std::size_t fileNameOffset(std::string_view path, const LTPathRules& rules) {
  const Tail tail = findTail(path, rules);
  // A bare drive root such as "C:\" has an empty tail, so the whole text counts as its file name,
  // from offset 0.
  if (rules.drives && tail.start == path.size() && path.size() >= 2 && path[path.size() - 2] == ':' &&
      rules.isSeparator(path.back())) {
    return 0;
  }
  return tail.start;
}

std::size_t extensionOffset(std::string_view path) {
  // The last dot anywhere counts, even one in a directory component: "a.d/b" gives 2. Without a
  // dot the result is npos.
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? dot : dot + 1;
}

std::string replaceExtension(std::string_view path, std::string_view extension) {
  std::string text(path);
  const std::size_t offset = extensionOffset(path);
  if (offset == std::string_view::npos) {
    // Without a dot one is added: "a" with "tif" gives "a.tif", and "a.jpg" also gives "a.tif".
    text.push_back('.');
  } else {
    text.resize(offset);
  }
  text.append(extension);
  return text;
}

std::string removeExtension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // The dot goes with the extension: "a.tif" gives "a".
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string withForwardSlashes(std::string_view path, const LTPathRules& rules) {
  std::string text(path);
  for (char& c : text) {
    if (rules.isSeparator(c)) c = '/';
  }
  return text;
}

}  // namespace LTPath
}  // namespace Rastrel
