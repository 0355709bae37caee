#pragma once
// LTFileSpec names a file: the path as UTF-8, given out also in the native
// (UTF-8) and wide (UTF-16) forms, which are made on first use and kept.
// Paths are used as they are: no normalisation, no case folding.

#include <cstddef>
#include <memory>

#include "lt_path_rules.h"
#include "lt_status.h"

namespace Rastrel {

class LTFileSpec {
 public:
  LTFileSpec();
  LTFileSpec(const LTFileSpec& other);
  LTFileSpec& operator=(const LTFileSpec& other);
  ~LTFileSpec();

  // Pieces joined with the host separator; the first piece must be present.
  // Native text is UTF-8. A wide piece that is not well-formed UTF-16 throws
  // LTUtilException(1).
  explicit LTFileSpec(const char* p1, const char* p2 = nullptr, const char* p3 = nullptr);
  explicit LTFileSpec(const char16_t* p1, const char16_t* p2 = nullptr, const char16_t* p3 = nullptr);
  LTFileSpec(const LTFileSpec& p1, const char* p2, const char* p3 = nullptr);
  LTFileSpec(const LTFileSpec& p1, const char16_t* p2, const char16_t* p3 = nullptr);
  LTFileSpec(const LTFileSpec& p1, const LTFileSpec& p2, const char* p3 = nullptr);
  LTFileSpec(const LTFileSpec& p1, const LTFileSpec& p2, const char16_t* p3);
  LTFileSpec(const LTFileSpec& p1, const LTFileSpec& p2, const LTFileSpec& p3);

  // The UTF-8 path, or null when there is none.
  const char* getUtf8Path() const { return m_path8.get(); }
  // The native form (null without a path); owned by the object.
  const char* getNativePath() const;
  // The UTF-16 form (null without a path or when the path is not valid UTF-8).
  const char16_t* getWidePath() const;

  bool operator==(const LTFileSpec& other) const;
  bool operator!=(const LTFileSpec& other) const { return !(*this == other); }

  // False without a path.
  bool isAbsolute() const;
  void getParent(LTFileSpec& parent) const;
  LTFileSpec getParent() const;
  // Text inside the path ("" without a path).
  const char* getFileName() const;
  // Text after the last "." of the whole path, or "".
  const char* getExtension() const;
  // Null is taken as an empty extension.
  void replaceExtension(const char* extension);
  void removeExtension();

  // Replaces the path by the UTF-8 pieces joined (p3 only after p2).
  void setPath(const char* p1, const char* p2 = nullptr, const char* p3 = nullptr);

  // Text converters: a new text on the C heap (free it with std::free), or
  // null for a null input, exhausted memory or a text that is not well-formed.
  static char* nativeToUtf8Text(const char* text);
  static char* utf8ToNativeText(const char* text);
  static char* wideToUtf8Text(const char16_t* text);
  static char16_t* utf8ToWideText(const char* text);

  // Unicode conversion routines. The cursors are left at the first unit not
  // consumed and the first unit not written.
  enum ConversionResult { conversionOK = 0, sourceExhausted = 1, targetExhausted = 2, sourceIllegal = 3 };
  enum ConversionFlags { strictConversion = 0, lenientConversion = 1 };
  static ConversionResult convertUtf32ToUtf16(const char32_t** sourceStart, const char32_t* sourceEnd,
                                              char16_t** targetStart, char16_t* targetEnd, ConversionFlags flags);
  static ConversionResult convertUtf16ToUtf32(const char16_t** sourceStart, const char16_t* sourceEnd,
                                              char32_t** targetStart, char32_t* targetEnd, ConversionFlags flags);
  static ConversionResult convertUtf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd,
                                             lt_uint8** targetStart, lt_uint8* targetEnd, ConversionFlags flags);
  static ConversionResult convertUtf8ToUtf16(const lt_uint8** sourceStart, const lt_uint8* sourceEnd,
                                             char16_t** targetStart, char16_t* targetEnd, ConversionFlags flags);
  static ConversionResult convertUtf32ToUtf8(const char32_t** sourceStart, const char32_t* sourceEnd,
                                             lt_uint8** targetStart, lt_uint8* targetEnd, ConversionFlags flags);
  static ConversionResult convertUtf8ToUtf32(const lt_uint8** sourceStart, const lt_uint8* sourceEnd,
                                             char32_t** targetStart, char32_t* targetEnd, ConversionFlags flags);
  // Whether the 1 to 4 bytes form one well-formed UTF-8 sequence.
  static bool isLegalUtf8(const lt_uint8* bytes, std::size_t length);
  // As isLegalUtf8 for the sequence the first byte announces; false when it
  // would reach beyond the end.
  static bool isLegalUtf8Sequence(const lt_uint8* bytes, const lt_uint8* end);

 private:
  struct FreeText {
    void operator()(void* text) const;
  };
  using Text8 = std::unique_ptr<char, FreeText>;
  using Text16 = std::unique_ptr<char16_t, FreeText>;

  void assignPath(const char* path);
  void setPathUnlocked(const char* p1, const char* p2, const char* p3);
  void dropCachedForms() const;

  Text8 m_path8;
  mutable Text8 m_native;
  mutable Text16 m_wide;
};

}  // namespace Rastrel
