/*
 * Keeps a path as one heap-owned UTF-8 text and builds native and UTF-16 forms from it on demand,
 * caching them until the path changes. Constructors reduce narrow, wide or LTFileSpec pieces to
 * UTF-8 through Piece. setPath then joins up to three pieces by the host's path rules under the
 * shared file-name mutex. Each change drops the cached forms before storing the new text, so no
 * cached form outlives its path. The static text conversions report failure as null instead of
 * throwing.
 */
#include "lt_file_spec.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "lt_assert.h"
#include "lt_locks.h"

namespace Rastrel {
namespace {

const LTPathRules& rules() { return LTPathRules::host(); }

template <class Unit>
std::size_t unitCount(const Unit* text) {
  return std::char_traits<Unit>::length(text);
}

// A copy on the C heap; null when memory runs out.
template <class Unit>
Unit* heapCopy(const Unit* text, std::size_t units) {
  // calloc zero-fills units + 1 elements, so the copy is terminated even when units is 0.
  auto* copy = static_cast<Unit*>(std::calloc(units + 1, sizeof(Unit)));
  if (copy != nullptr && units > 0) std::memcpy(copy, text, units * sizeof(Unit));
  return copy;
}

// Strict conversion of a whole text; false when it is not well-formed.
bool utf16ToUtf8(const char16_t* text, std::string& out) {
  const std::size_t units = unitCount(text);
  // Three bytes per UTF-16 unit covers the worst case: a single unit encodes to at most 3 bytes,
  // and a surrogate pair (2 units) to 4.
  out.assign(3 * units, '\0');
  const char16_t* source = text;
  auto* target = reinterpret_cast<lt_uint8*>(out.data());
  const auto result = LTFileSpec::convertUtf16ToUtf8(&source, text + units, &target,
                                                     target + out.size(), LTFileSpec::strictConversion);
  // Shrinks the text to what the conversion actually wrote, which on failure is the well-formed
  // prefix.
  out.resize(static_cast<std::size_t>(target - reinterpret_cast<lt_uint8*>(out.data())));
  return result == LTFileSpec::conversionOK;
}

bool utf8ToUtf16(const char* text, std::u16string& out) {
  const std::size_t bytes = std::strlen(text);
  // Each UTF-8 byte yields at most one UTF-16 unit, so the byte count bounds the output.
  out.assign(bytes, u'\0');
  const auto* source = reinterpret_cast<const lt_uint8*>(text);
  char16_t* target = out.data();
  const auto result = LTFileSpec::convertUtf8ToUtf16(&source, source + bytes, &target, target + out.size(),
                                                     LTFileSpec::strictConversion);
  out.resize(static_cast<std::size_t>(target - out.data()));
  return result == LTFileSpec::conversionOK;
}

// A wide constructor piece as UTF-8; a piece that is not well-formed throws 1.
std::string widePiece(const char16_t* piece) {
  std::string text;
  const bool ok = throwOnExhaustedMemory([&] { return utf16ToUtf8(piece, text); });
  if (!ok) throw LTUtilException(LT_STS_Failure);
  return text;
}

// Null stays null.
struct Piece {
  // Keeps null apart from empty, because setPath treats a null piece differently from an empty
  // one.
  explicit Piece(const char* text) : present(text != nullptr), value(text != nullptr ? text : "") {}
  explicit Piece(const char16_t* text) : present(text != nullptr), value(text != nullptr ? widePiece(text) : "") {}
  explicit Piece(const LTFileSpec& spec) : Piece(spec.getUtf8Path()) {}
  const char* get() const { return present ? value.c_str() : nullptr; }
  bool present;
  std::string value;
};

}  // namespace

void LTFileSpec::FreeText::operator()(void* text) const { std::free(text); }

LTFileSpec::LTFileSpec() = default;

LTFileSpec::LTFileSpec(const LTFileSpec& other) { assignPath(other.getUtf8Path()); }

LTFileSpec& LTFileSpec::operator=(const LTFileSpec& other) {
  if (this == &other) return *this;
  // The source text is copied before the lock is taken; if that copy throws, this object is still
  // unchanged.
  const Piece copy(other);
  LTUtilMutexLocker lock(fileNameMutex());
  dropCachedForms();
  assignPath(copy.get());
  return *this;
}

LTFileSpec::~LTFileSpec() = default;

LTFileSpec::LTFileSpec(const char* p1, const char* p2, const char* p3) { setPath(p1, p2, p3); }

LTFileSpec::LTFileSpec(const char16_t* p1, const char16_t* p2, const char16_t* p3) {
  // Wide pieces become UTF-8 first; an ill-formed piece throws LTUtilException(1) before any path
  // is stored.
  const Piece a(p1), b(p2), c(p3);
  setPath(a.get(), b.get(), c.get());
}

LTFileSpec::LTFileSpec(const LTFileSpec& p1, const char* p2, const char* p3) {
  setPath(Piece(p1).get(), p2, p3);
}

LTFileSpec::LTFileSpec(const LTFileSpec& p1, const char16_t* p2, const char16_t* p3) {
  const Piece a(p1), b(p2), c(p3);
  setPath(a.get(), b.get(), c.get());
}

LTFileSpec::LTFileSpec(const LTFileSpec& p1, const LTFileSpec& p2, const char* p3) {
  const Piece a(p1), b(p2);
  setPath(a.get(), b.get(), p3);
}

LTFileSpec::LTFileSpec(const LTFileSpec& p1, const LTFileSpec& p2, const char16_t* p3) {
  const Piece a(p1), b(p2), c(p3);
  setPath(a.get(), b.get(), c.get());
}

LTFileSpec::LTFileSpec(const LTFileSpec& p1, const LTFileSpec& p2, const LTFileSpec& p3) {
  const Piece a(p1), b(p2), c(p3);
  setPath(a.get(), b.get(), c.get());
}

void LTFileSpec::setPath(const char* p1, const char* p2, const char* p3) {
  LTUtilMutexLocker lock(fileNameMutex());
  dropCachedForms();
  setPathUnlocked(p1, p2, p3);
}

void LTFileSpec::assignPath(const char* path) {
  // A null path leaves m_path8 empty, which getNativePath and getWidePath then report as null.
  if (path == nullptr) {
    m_path8.reset();
    return;
  }
  char* copy = heapCopy(path, std::strlen(path));
  // The old text is replaced only after the copy succeeds, so running out of memory keeps the
  // previous path.
  if (copy == nullptr) throw LTUtilException(LT_STS_OutOfMemory);
  m_path8.reset(copy);
}

void LTFileSpec::setPathUnlocked(const char* p1, const char* p2, const char* p3) {
  // The default assert handler returns, so a null first piece still reaches the check below and
  // clears the path.
  LT_ASSERT(p1 != NULL);
  if (p1 == nullptr) {
    m_path8.reset();
    return;
  }
  // A null piece reaches join as a null view, while an empty text becomes a view of length 0.
  const std::string_view v2 = p2 != nullptr ? p2 : "";
  const std::string_view v3 = p3 != nullptr ? p3 : "";
  // The pieces may point into the old path: join first, then replace it.
  const std::string joined = throwOnExhaustedMemory(
      [&] { return LTPath::join(p1, p2 != nullptr ? &v2 : nullptr, p3 != nullptr ? &v3 : nullptr, rules()); });
  assignPath(joined.c_str());
}

// A const method that only resets the caches; every caller shown holds fileNameMutex while it
// runs.
void LTFileSpec::dropCachedForms() const {
  m_native.reset();
  m_wide.reset();
}

const char* LTFileSpec::getNativePath() const {
  LTUtilMutexLocker lock(fileNameMutex());
  // Built on first use; if the conversion yields null, the cache stays empty and the next call
  // tries again.
  if (m_native == nullptr && m_path8 != nullptr) m_native.reset(utf8ToNativeText(m_path8.get()));
  return m_native.get();
}

const char16_t* LTFileSpec::getWidePath() const {
  LTUtilMutexLocker lock(fileNameMutex());
  if (m_wide == nullptr && m_path8 != nullptr) m_wide.reset(utf8ToWideText(m_path8.get()));
  return m_wide.get();
}

bool LTFileSpec::operator==(const LTFileSpec& other) const {
  // Two specs without paths are equal, and one with a path never equals one without. Otherwise the
  // bytes are compared exactly, so "a/B" and "a/b" differ.
  if (m_path8 == nullptr || other.m_path8 == nullptr) return m_path8 == nullptr && other.m_path8 == nullptr;
  return std::strcmp(m_path8.get(), other.m_path8.get()) == 0;
}

bool LTFileSpec::isAbsolute() const { return m_path8 != nullptr && LTPath::isAbsolute(m_path8.get(), rules()); }

void LTFileSpec::getParent(LTFileSpec& parent) const {
  if (m_path8 == nullptr) {
    parent = LTFileSpec();
    return;
  }
  const std::string text = throwOnExhaustedMemory([&] { return LTPath::parent(m_path8.get(), rules()); });
  parent.setPath(text.c_str());
}

LTFileSpec LTFileSpec::getParent() const {
  LTFileSpec parent;
  getParent(parent);
  return parent;
}

const char* LTFileSpec::getFileName() const {
  // Points into m_path8, so the result is valid only until the path is next changed.
  if (m_path8 == nullptr) return "";
  return m_path8.get() + LTPath::fileNameOffset(m_path8.get(), rules());
}

const char* LTFileSpec::getExtension() const {
  if (m_path8 == nullptr) return "";
  const std::size_t offset = LTPath::extensionOffset(m_path8.get());
  return offset == std::string_view::npos ? "" : m_path8.get() + offset;
}

void LTFileSpec::replaceExtension(const char* extension) {
  if (m_path8 == nullptr) return;
  const std::string text = throwOnExhaustedMemory(
      [&] { return LTPath::replaceExtension(m_path8.get(), extension != nullptr ? extension : ""); });
  setPath(text.c_str());
}

void LTFileSpec::removeExtension() {
  // A path without any '.' is left as it is.
  if (m_path8 == nullptr || std::strchr(m_path8.get(), '.') == nullptr) return;
  const std::string text = throwOnExhaustedMemory([&] { return LTPath::removeExtension(m_path8.get()); });
  setPath(text.c_str());
}

// Native text is UTF-8: both directions copy.
char* LTFileSpec::nativeToUtf8Text(const char* text) {
  return text != nullptr ? heapCopy(text, std::strlen(text)) : nullptr;
}

char* LTFileSpec::utf8ToNativeText(const char* text) {
  return text != nullptr ? heapCopy(text, std::strlen(text)) : nullptr;
}

char* LTFileSpec::wideToUtf8Text(const char16_t* text) {
  if (text == nullptr) return nullptr;
  try {
    std::string utf8;
    // Ill-formed UTF-16 also gives null, the same answer as running out of memory.
    if (!utf16ToUtf8(text, utf8)) return nullptr;
    return heapCopy(utf8.c_str(), utf8.size());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

char16_t* LTFileSpec::utf8ToWideText(const char* text) {
  if (text == nullptr) return nullptr;
  try {
    std::u16string wide;
    if (!utf8ToUtf16(text, wide)) return nullptr;
    return heapCopy(wide.c_str(), wide.size());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace Rastrel
