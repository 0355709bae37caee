// Conversions between UTF-8, UTF-16 and UTF-32, following the Unicode
// Standard's encoding forms.

#include "lt_file_spec.h"

namespace Rastrel {
namespace {

using Result = LTFileSpec::ConversionResult;

// Written in place of a surrogate or out-of-range value by the lenient rules below, where each
// conversion's judge chooses it.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxBmp = 0xFFFF;
// The highest code point; each conversion's judge decides whether a larger value is refused,
// skipped or replaced.
constexpr char32_t kMaxLegal = 0x10FFFF;
// High surrogates take D800–DBFF and low ones DC00–DFFF, so isSurrogate covers both with one range
// check.
constexpr char32_t kHighFirst = 0xD800;
constexpr char32_t kHighLast = 0xDBFF;
constexpr char32_t kLowFirst = 0xDC00;
constexpr char32_t kLowLast = 0xDFFF;

bool isSurrogate(char32_t c) { return c >= kHighFirst && c <= kLowLast; }
bool isHigh(char32_t c) { return c >= kHighFirst && c <= kHighLast; }
bool isLow(char32_t c) { return c >= kLowFirst && c <= kLowLast; }

// Continuation bytes announced by a first byte.
int trailingBytes(lt_uint8 first) {
  // Bytes below C0, including stray continuation bytes, report zero, so a lone continuation byte
  // is read as a one-byte sequence that isLegalUtf8 then rejects.
  if (first < 0xC0) return 0;
  if (first < 0xE0) return 1;
  if (first < 0xF0) return 2;
  if (first < 0xF8) return 3;
  if (first < 0xFC) return 4;
  // F8 and above announce four or five extra bytes; isLegalUtf8 refuses any length over four, so
  // such sequences are reported illegal unless the input ends first, which gives sourceExhausted.
  return 5;
}

// What summing the bytes of a sequence adds on top of its code point.
constexpr char32_t kUtf8Offsets[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};
// Indexed by sequence length; writeUtf8 ORs the entry into the leading byte after the continuation
// bits have been shifted out of the value.
constexpr lt_uint8 kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

// Every value of 10000 and above takes four bytes here, including values beyond 10FFFF, so
// legality must be settled before encoding.
int utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// Fills the sequence from its last byte back: each continuation byte takes the low six bits of c
// with its top bits set to 10, and what remains goes into the first byte. Example: U+00E9 with
// length 2 gives A9, then C3 in front. The caller must have checked room; target ends just past
// the sequence.
void writeUtf8(char32_t c, int length, lt_uint8*& target) {
  lt_uint8* end = target + length;
  lt_uint8* p = end;
  for (int i = length; i > 1; --i) {
    *--p = static_cast<lt_uint8>((c | 0x80) & 0xBF);
    c >>= 6;
  }
  *--p = static_cast<lt_uint8>(c | kFirstByteMark[length]);
  target = end;
}

// Reads one code point of UTF-16. On failure the cursor stays at the unit.
Result readUtf16(const char16_t*& source, const char16_t* end, LTFileSpec::ConversionFlags flags, char32_t& c) {
  const char16_t* start = source;
  c = *source++;
  if (isHigh(c)) {
    // A high surrogate as the last unit could still be completed by more input, so this is
    // exhaustion rather than an illegal sequence.
    if (source >= end) {
      source = start;
      return LTFileSpec::sourceExhausted;
    }
    const char32_t low = *source;
    if (isLow(low)) {
      // Example: D83D DE00 gives (3D << 10) + 200 + 10000 = 1F600.
      c = ((c - kHighFirst) << 10) + (low - kLowFirst) + 0x10000;
      ++source;
    } else if (flags == LTFileSpec::strictConversion) {
      source = start;
      return LTFileSpec::sourceIllegal;
    }
  } else if (isLow(c) && flags == LTFileSpec::strictConversion) {
    source = start;
    return LTFileSpec::sourceIllegal;
  }
  return LTFileSpec::conversionOK;
}

// Reads one code point of UTF-8. On failure the cursor stays at the sequence.
Result readUtf8(const lt_uint8*& source, const lt_uint8* end, char32_t& c) {
  const int extra = trailingBytes(*source);
  // A sequence with extra continuation bytes needs extra+1 bytes; if fewer remain this is
  // exhaustion, and the cursor has not moved.
  if (end - source <= extra) return LTFileSpec::sourceExhausted;
  if (!LTFileSpec::isLegalUtf8(source, static_cast<std::size_t>(extra) + 1)) return LTFileSpec::sourceIllegal;
  c = 0;
  // Sums the bytes, shifting six bits before each new one, then removes all marker bits at once
  // with the offset for this length. Example: C3 A9 gives (C3 << 6) + A9 = 3169, less 3080 = E9.
  for (int i = 0; i <= extra; ++i) {
    if (i > 0) c <<= 6;
    c += *source++;
  }
  c -= kUtf8Offsets[extra];
  return LTFileSpec::conversionOK;
}

// UTF-32 input needs no decoding; every check on the value is left to the judge.
Result readUtf32(const char32_t*& source, const char32_t*, char32_t& c) {
  c = *source++;
  return LTFileSpec::conversionOK;
}

bool writeUtf16(char32_t c, char16_t*& target, char16_t* end) {
  // Code points up to FFFF take one unit and others a surrogate pair; false means no room, and
  // then nothing is written.
  if (c <= kMaxBmp) {
    if (target >= end) return false;
    *target++ = static_cast<char16_t>(c);
    return true;
  }
  if (end - target < 2) return false;
  // Example: 1F600 less 10000 is F600, giving high D800 + 3D = D83D and low DC00 + 200 = DE00.
  const char32_t v = c - 0x10000;
  *target++ = static_cast<char16_t>((v >> 10) + kHighFirst);
  *target++ = static_cast<char16_t>((v & 0x3FF) + kLowFirst);
  return true;
}

// Room for the whole sequence is checked first, so a full target never receives a partial
// sequence.
bool writeUtf8(char32_t c, lt_uint8*& target, lt_uint8* end) {
  const int length = utf8Length(c);
  if (end - target < length) return false;
  writeUtf8(c, length, target);
  return true;
}

bool writeUtf32(char32_t c, char32_t*& target, char32_t* end) {
  if (target >= end) return false;
  *target++ = c;
  return true;
}

// What becomes of a decoded code point before it is written.
enum class Action { Write, Skip, Stop };

// The one conversion loop: decode a code point, let the pair's rules judge
// it (they may replace it or record a result), encode it. A sequence that
// stops the conversion, or finds no room, is left unconsumed.
template <class Src, class Dst, class Decode, class Judge, class Encode>
Result convert(const Src** sourceStart, const Src* sourceEnd, Dst** targetStart, Dst* targetEnd, Decode decode,
               Judge judge, Encode encode) {
  // The judge may set result and still let the loop go on, so a problem recorded early stays in
  // the result even when later code points convert.
  Result result = LTFileSpec::conversionOK;
  const Src* source = *sourceStart;
  Dst* target = *targetStart;
  while (source < sourceEnd) {
    // Kept so the cursor can go back to this code point when it is stopped or doesn't fit.
    const Src* start = source;
    char32_t c = 0;
    const Result decoded = decode(source, sourceEnd, c);
    // A failing decoder has already left source at the start of the bad sequence.
    if (decoded != LTFileSpec::conversionOK) {
      result = decoded;
      break;
    }
    const Action action = judge(c, result);
    // A skipped code point stays consumed and writes nothing.
    if (action == Action::Skip) continue;
    if (action == Action::Stop) {
      source = start;
      result = LTFileSpec::sourceIllegal;
      break;
    }
    if (!encode(c, target, targetEnd)) {
      source = start;
      result = LTFileSpec::targetExhausted;
      break;
    }
  }
  *sourceStart = source;
  *targetStart = target;
  // The cursors stored just above mark how far conversion got even on failure, so the caller can
  // resume from there.
  return result;
}

// Surrogates and values above 10FFFF: stop when strict, else U+FFFD.
auto refuseOrReplace(LTFileSpec::ConversionFlags flags) {
  // Only legality is decided here; Stop makes convert rewind to the code point and report
  // sourceIllegal.
  return [flags](char32_t& c, Result&) {
    if (!isSurrogate(c) && c <= kMaxLegal) return Action::Write;
    if (flags == LTFileSpec::strictConversion) return Action::Stop;
    c = kReplacement;
    return Action::Write;
  };
}

// Used for UTF-16 input, where readUtf16 has already applied the strict rules to surrogates.
Action writeAll(char32_t&, Result&) { return Action::Write; }

// Values above 10FFFF become U+FFFD and are recorded; the conversion goes on.
Action replaceBeyondUnicode(char32_t& c, Result& result) {
  if (c <= kMaxLegal) return Action::Write;
  c = kReplacement;
  result = LTFileSpec::sourceIllegal;
  return Action::Write;
}

}  // namespace

LTFileSpec::ConversionResult LTFileSpec::convertUtf32ToUtf16(const char32_t** sourceStart, const char32_t* sourceEnd,
                                                             char16_t** targetStart, char16_t* targetEnd,
                                                             ConversionFlags flags) {
  // A value above 10FFFF is skipped when strict (the conversion goes on).
  const auto judge = [flags](char32_t& c, Result& result) {
    // Tested before refuseOrReplace, so when strict a value above 10FFFF is dropped with
    // sourceIllegal recorded while a surrogate still stops; when lenient both become U+FFFD.
    if (c > kMaxLegal && flags == strictConversion) {
      result = sourceIllegal;
      return Action::Skip;
    }
    return refuseOrReplace(flags)(c, result);
  };
  return convert(sourceStart, sourceEnd, targetStart, targetEnd, readUtf32, judge, writeUtf16);
}

LTFileSpec::ConversionResult LTFileSpec::convertUtf16ToUtf32(const char16_t** sourceStart, const char16_t* sourceEnd,
                                                             char32_t** targetStart, char32_t* targetEnd,
                                                             ConversionFlags flags) {
  // Adapts readUtf16, which also needs the flags, to the three-argument decoder that convert
  // calls.
  const auto decode = [flags](const char16_t*& s, const char16_t* e, char32_t& c) { return readUtf16(s, e, flags, c); };
  return convert(sourceStart, sourceEnd, targetStart, targetEnd, decode, writeAll, writeUtf32);
}

LTFileSpec::ConversionResult LTFileSpec::convertUtf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd,
                                                            lt_uint8** targetStart, lt_uint8* targetEnd,
                                                            ConversionFlags flags) {
  const auto decode = [flags](const char16_t*& s, const char16_t* e, char32_t& c) { return readUtf16(s, e, flags, c); };
  // A lambda is needed because writeUtf8 is overloaded, and an overloaded name can't be passed as
  // a template argument.
  const auto encode = [](char32_t c, lt_uint8*& t, lt_uint8* e) { return writeUtf8(c, t, e); };
  return convert(sourceStart, sourceEnd, targetStart, targetEnd, decode, writeAll, encode);
}

LTFileSpec::ConversionResult LTFileSpec::convertUtf32ToUtf8(const char32_t** sourceStart, const char32_t* sourceEnd,
                                                            lt_uint8** targetStart, lt_uint8* targetEnd,
                                                            ConversionFlags flags) {
  // A surrogate stops a strict conversion and is encoded as it is otherwise.
  const auto judge = [flags](char32_t& c, Result& result) {
    // Unlike the other conversions, a surrogate is not replaced when lenient but encoded as its
    // own three-byte sequence.
    if (isSurrogate(c)) return flags == strictConversion ? Action::Stop : Action::Write;
    return replaceBeyondUnicode(c, result);
  };
  const auto encode = [](char32_t c, lt_uint8*& t, lt_uint8* e) { return writeUtf8(c, t, e); };
  return convert(sourceStart, sourceEnd, targetStart, targetEnd, readUtf32, judge, encode);
}

LTFileSpec::ConversionResult LTFileSpec::convertUtf8ToUtf16(const lt_uint8** sourceStart, const lt_uint8* sourceEnd,
                                                            char16_t** targetStart, char16_t* targetEnd,
                                                            ConversionFlags flags) {
  return convert(sourceStart, sourceEnd, targetStart, targetEnd, readUtf8, refuseOrReplace(flags), writeUtf16);
}

LTFileSpec::ConversionResult LTFileSpec::convertUtf8ToUtf32(const lt_uint8** sourceStart, const lt_uint8* sourceEnd,
                                                            char32_t** targetStart, char32_t* targetEnd,
                                                            ConversionFlags flags) {
  const auto judge = [flags](char32_t& c, Result& result) {
    // Values above 10FFFF are replaced and recorded whatever the flags; other values go through
    // refuseOrReplace.
    if (c > kMaxLegal) return replaceBeyondUnicode(c, result);
    return refuseOrReplace(flags)(c, result);
  };
  return convert(sourceStart, sourceEnd, targetStart, targetEnd, readUtf8, judge, writeUtf32);
}

bool LTFileSpec::isLegalUtf8(const lt_uint8* bytes, std::size_t length) {
  // Only lengths one to four are accepted.
  if (length < 1 || length > 4) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return false;
  }
  const lt_uint8 first = bytes[0];
  // C0 and C1 could only start overlong two-byte forms, bytes past F4 would start values above
  // 10FFFF, and 80–BF can't start a sequence.
  if ((first >= 0x80 && first < 0xC2) || first > 0xF4) return false;
  if (length >= 2) {
    const lt_uint8 second = bytes[1];
    // The second byte is narrowed for four leading bytes: E0 needs A0 or more (no overlong forms),
    // ED at most 9F (no surrogates), F0 at least 90 (no overlong forms), F4 at most 8F (nothing
    // past 10FFFF).
    switch (first) {
      case 0xE0: return second >= 0xA0;
      case 0xED: return second <= 0x9F;
      case 0xF0: return second >= 0x90;
      case 0xF4: return second <= 0x8F;
      default: return true;
    }
  }
  return true;
}

bool LTFileSpec::isLegalUtf8Sequence(const lt_uint8* bytes, const lt_uint8* end) {
  if (bytes >= end) return false;
  // The length comes from the first byte; a sequence that runs past end is not legal.
  const std::size_t length = static_cast<std::size_t>(trailingBytes(*bytes)) + 1;
  if (length > static_cast<std::size_t>(end - bytes)) return false;
  return isLegalUtf8(bytes, length);
}

}  // namespace Rastrel
