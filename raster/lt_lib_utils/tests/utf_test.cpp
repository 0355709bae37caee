/*
 * Tests LTFileSpec's conversions between UTF-8, UTF-16 and UTF-32, its UTF-8 legality checks and
 * its whole-string text converters. Random scalar values go around all six directions, with UTF-16
 * and UTF-8 bytes checked against glibc's iconv. Tables of ill-formed, cut or too-long input fix,
 * for each case, the result code, the source units consumed and the output written before the
 * stop. Every converter advances the source and target cursors it is given, so consumption and
 * output length are read from how far they moved.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lt_file_spec.h"

namespace Rastrel {
namespace {

using Spec = LTFileSpec;

// glibc's iconv as the independent reference.
std::string iconvBytes(const char* from, const char* to, const void* data, std::size_t size) {
  // EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning void.
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in(static_cast<const char*>(data), size);
  // Four output bytes per input byte plus slack covers both uses: four UTF-32 bytes give at most
  // four UTF-16 bytes, two UTF-16 bytes at most three UTF-8 bytes.
  std::string out(size * 4 + 16, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
  iconv_close(cd);
  // iconv lowers outLeft by each byte written, so this trims to the converted length.
  out.resize(out.size() - outLeft);
  return out;
}

std::u32string randomScalars(std::mt19937& rng, std::size_t count) {
  std::uniform_int_distribution<char32_t> any(1, 0x10FFFF);
  std::uniform_int_distribution<char32_t> bmp(1, 0xFFFF);
  std::u32string text;
  while (text.size() < count) {
    // Indices that are multiples of three draw from the BMP and the rest from the whole range,
    // most of which lies above it, so single units and surrogate pairs both occur.
    const char32_t c = (text.size() % 3 == 0) ? bmp(rng) : any(rng);
    // Surrogate code points are not scalar values and are redrawn; the size is unchanged, so the
    // retry uses the same range.
    if (c < 0xD800 || c > 0xDFFF) text.push_back(c);
  }
  return text;
}

TEST(Utf, RoundTripOfRandomScalarValuesAgainstIconv) {
  // Fixed seed, so a failing round repeats; lengths run from 1 to 50 scalars.
  std::mt19937 rng(20261212);
  for (int round = 0; round < 200; ++round) {
    const std::u32string text = randomScalars(rng, 1 + round % 50);

    // No scalar needs more than two UTF-16 units.
    std::u16string utf16(text.size() * 2, u'\0');
    const char32_t* s32 = text.data();
    char16_t* t16 = utf16.data();
    ASSERT_EQ(Spec::convertUtf32ToUtf16(&s32, text.data() + text.size(), &t16, t16 + utf16.size(),
                                        Spec::strictConversion),
              Spec::conversionOK);
    // The whole source must be consumed, not just conversionOK returned.
    EXPECT_EQ(s32, text.data() + text.size());
    // The target cursor stops one past the last unit written, so the difference is the output
    // length.
    utf16.resize(static_cast<std::size_t>(t16 - utf16.data()));
    // The char16_t units are compared as raw bytes with iconv's UTF-16LE, which matches on a
    // little-endian host.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2),
              iconvBytes("UTF-32LE", "UTF-16LE", text.data(), text.size() * 4));

    // At most three bytes per UTF-16 unit: a surrogate pair is two units but only four bytes.
    std::string utf8(utf16.size() * 3, '\0');
    const char16_t* s16 = utf16.data();
    auto* t8 = reinterpret_cast<lt_uint8*>(utf8.data());
    ASSERT_EQ(Spec::convertUtf16ToUtf8(&s16, utf16.data() + utf16.size(), &t8, t8 + utf8.size(),
                                       Spec::strictConversion),
              Spec::conversionOK);
    utf8.resize(static_cast<std::size_t>(t8 - reinterpret_cast<lt_uint8*>(utf8.data())));
    EXPECT_EQ(utf8, iconvBytes("UTF-16LE", "UTF-8", utf16.data(), utf16.size() * 2));

    // Every scalar takes at least one UTF-8 byte, so this many units always suffice.
    std::u32string back(utf8.size(), U'\0');
    const auto* s8 = reinterpret_cast<const lt_uint8*>(utf8.data());
    char32_t* t32 = back.data();
    ASSERT_EQ(Spec::convertUtf8ToUtf32(&s8, s8 + utf8.size(), &t32, t32 + back.size(), Spec::strictConversion),
              Spec::conversionOK);
    back.resize(static_cast<std::size_t>(t32 - back.data()));
    EXPECT_EQ(back, text);

    // The two remaining directions close the circle.
    std::string direct8(text.size() * 4, '\0');
    // Both cursors were left at the ends of earlier conversions and must be reset before
    // converting straight from UTF-32.
    s32 = text.data();
    t8 = reinterpret_cast<lt_uint8*>(direct8.data());
    ASSERT_EQ(Spec::convertUtf32ToUtf8(&s32, s32 + text.size(), &t8, t8 + direct8.size(), Spec::strictConversion),
              Spec::conversionOK);
    direct8.resize(static_cast<std::size_t>(t8 - reinterpret_cast<lt_uint8*>(direct8.data())));
    EXPECT_EQ(direct8, utf8);
    std::u16string again16(utf8.size(), u'\0');
    s8 = reinterpret_cast<const lt_uint8*>(utf8.data());
    t16 = again16.data();
    ASSERT_EQ(Spec::convertUtf8ToUtf16(&s8, s8 + utf8.size(), &t16, t16 + again16.size(), Spec::strictConversion),
              Spec::conversionOK);
    again16.resize(static_cast<std::size_t>(t16 - again16.data()));
    EXPECT_EQ(again16, utf16);
    std::u32string from16(utf16.size(), U'\0');
    s16 = utf16.data();
    t32 = from16.data();
    ASSERT_EQ(Spec::convertUtf16ToUtf32(&s16, s16 + utf16.size(), &t32, t32 + from16.size(), Spec::strictConversion),
              Spec::conversionOK);
    from16.resize(static_cast<std::size_t>(t32 - from16.data()));
    EXPECT_EQ(from16, text);
  }
}

// One conversion of ill-formed or cut input: result, units consumed, output.
struct Utf8Case {
  const char* name;
  std::vector<lt_uint8> input;
  Spec::ConversionFlags flags;
  // Size of the target buffer in UTF-16 units; small values force targetExhausted.
  std::size_t targetUnits;
  Spec::ConversionResult result;
  // How many bytes the source cursor must have advanced when the call returns.
  std::size_t consumed;
  std::u16string output;
};

TEST(Utf, IllFormedUtf8Table) {
  // On a stop, the source cursor stays on the first byte of the sequence it could not convert, and
  // the target keeps what came before. In "no room for a pair" the target holds 2 units, 'a' takes
  // one, the four-byte sequence needs a pair, so the result is targetExhausted with 1 byte
  // consumed. The surrogate row is lenient, so leniency does not admit a surrogate encoded in
  // UTF-8.
  const Utf8Case cases[] = {
      {"overlong C0 80", {'a', 0xC0, 0x80}, Spec::strictConversion, 8, Spec::sourceIllegal, 1, u"a"},
      {"surrogate ED A0 80", {0xED, 0xA0, 0x80}, Spec::lenientConversion, 8, Spec::sourceIllegal, 0, u""},
      {"above 10FFFF", {0xF4, 0x90, 0x80, 0x80}, Spec::strictConversion, 8, Spec::sourceIllegal, 0, u""},
      {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, Spec::strictConversion, 8, Spec::sourceIllegal, 0, u""},
      {"stray continuation", {'a', 0x80}, Spec::strictConversion, 8, Spec::sourceIllegal, 1, u"a"},
      {"cut at the end", {'a', 0xE2, 0x82}, Spec::strictConversion, 8, Spec::sourceExhausted, 1, u"a"},
      {"no room for a pair", {'a', 0xF0, 0x9F, 0x97, 0xBA}, Spec::strictConversion, 2, Spec::targetExhausted, 1,
       u"a"},
      {"no room at all", {'a', 'b'}, Spec::strictConversion, 1, Spec::targetExhausted, 1, u"a"},
      {"well-formed", {'a', 0xC3, 0xA4, 0xF0, 0x9F, 0x97, 0xBA}, Spec::strictConversion, 8, Spec::conversionOK, 7,
       u"a\u00e4\U0001F5FA"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is exactly targetUnits long, so its end is the limit under test.
    std::u16string out(c.targetUnits, u'\0');
    const lt_uint8* source = c.input.data();
    char16_t* target = out.data();
    EXPECT_EQ(Spec::convertUtf8ToUtf16(&source, c.input.data() + c.input.size(), &target, out.data() + out.size(),
                                       c.flags),
              c.result);
    EXPECT_EQ(static_cast<std::size_t>(source - c.input.data()), c.consumed);
    EXPECT_EQ(std::u16string(out.data(), target), c.output);
  }
}

TEST(Utf, IllFormedUtf16AndUtf32Table) {
  struct Case {
    const char* name;
    std::u16string input;
    Spec::ConversionFlags flags;
    Spec::ConversionResult result;
    std::size_t consumed;
    std::string output;
  };
  // Strict mode stops on an unpaired surrogate with the cursor on it; lenient mode writes a lone
  // low surrogate as three bytes and consumes all 3 units. A trailing high surrogate is
  // sourceExhausted even when lenient, the cursor left on it so more input could pair it.
  const Case cases[] = {
      {"lone low strict", std::u16string{u'a', char16_t(0xDC00), u'b'}, Spec::strictConversion, Spec::sourceIllegal,
       1, "a"},
      {"lone low lenient", std::u16string{u'a', char16_t(0xDC00), u'b'}, Spec::lenientConversion,
       Spec::conversionOK, 3, "a\xed\xb0\x80" "b"},
      {"high then letter strict", std::u16string{char16_t(0xD800), u'b'}, Spec::strictConversion,
       Spec::sourceIllegal, 0, ""},
      {"high at the end", std::u16string{u'a', char16_t(0xD83D)}, Spec::lenientConversion, Spec::sourceExhausted, 1,
       "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sixteen bytes exceeds every row's output, so no row hits targetExhausted.
    std::string out(16, '\0');
    const char16_t* source = c.input.data();
    auto* target = reinterpret_cast<lt_uint8*>(out.data());
    EXPECT_EQ(Spec::convertUtf16ToUtf8(&source, source + c.input.size(), &target, target + out.size(), c.flags),
              c.result);
    EXPECT_EQ(static_cast<std::size_t>(source - c.input.data()), c.consumed);
    EXPECT_EQ(std::string(out.data(), reinterpret_cast<char*>(target)), c.output);
  }

  // From UTF-32: a surrogate stops a strict conversion; a value above
  // 10FFFF is skipped (UTF-16) or replaced (UTF-8), reported, and the
  // conversion goes on.
  const std::u32string bad{U'a', char32_t(0x110000), U'b'};
  std::u16string out16(8, u'\0');
  const char32_t* s32 = bad.data();
  char16_t* t16 = out16.data();
  // The result is sourceIllegal, yet the value after the bad one is still written, unlike the
  // surrogate stop below.
  EXPECT_EQ(Spec::convertUtf32ToUtf16(&s32, s32 + 3, &t16, t16 + 8, Spec::strictConversion), Spec::sourceIllegal);
  EXPECT_EQ(std::u16string(out16.data(), t16), u"ab");
  std::string out8(16, '\0');
  s32 = bad.data();
  auto* t8 = reinterpret_cast<lt_uint8*>(out8.data());
  EXPECT_EQ(Spec::convertUtf32ToUtf8(&s32, s32 + 3, &t8, t8 + 16, Spec::lenientConversion), Spec::sourceIllegal);
  EXPECT_EQ(std::string(out8.data(), reinterpret_cast<char*>(t8)), "a\xef\xbf\xbd" "b");
  const std::u32string surrogate{U'a', char32_t(0xD800)};
  s32 = surrogate.data();
  t16 = out16.data();
  EXPECT_EQ(Spec::convertUtf32ToUtf16(&s32, s32 + 2, &t16, t16 + 8, Spec::strictConversion), Spec::sourceIllegal);
  // The strict stop leaves the cursor on the surrogate, one unit in.
  EXPECT_EQ(s32, surrogate.data() + 1);
  s32 = surrogate.data();
  t16 = out16.data();
  // When lenient, the lone surrogate becomes the replacement unit and the call reports success.
  EXPECT_EQ(Spec::convertUtf32ToUtf16(&s32, s32 + 2, &t16, t16 + 8, Spec::lenientConversion), Spec::conversionOK);
  EXPECT_EQ(out16[1], char16_t(0xFFFD));
}

TEST(Utf, LegalityChecks) {
  // Each row goes to both legality functions, one taking a length and one an end pointer, and both
  // must give the verdict.
  const struct {
    std::vector<lt_uint8> bytes;
    bool legal;
  } cases[] = {{{0xC0, 0x80}, false}, {{0xED, 0xA0, 0x80}, false}, {{0xF4, 0x90, 0x80, 0x80}, false},
               {{0xE0, 0x9F, 0x80}, false}, {{0xF0, 0x8F, 0x80, 0x80}, false}, {{0xF5, 0x80, 0x80, 0x80}, false},
               {{0xC2, 0x80}, true}, {{0xED, 0x9F, 0xBF}, true}, {{0xF4, 0x8F, 0xBF, 0xBF}, true}, {{0x7F}, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(Spec::isLegalUtf8(c.bytes.data(), c.bytes.size()), c.legal) << int(c.bytes[0]);
    EXPECT_EQ(Spec::isLegalUtf8Sequence(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.legal);
  }
  const lt_uint8 cut[] = {0xE2, 0x82};
  // A lead byte announcing more bytes than the end allows makes the sequence illegal.
  EXPECT_FALSE(Spec::isLegalUtf8Sequence(cut, cut + 2));
  EXPECT_FALSE(Spec::isLegalUtf8(cut, 5));
}

TEST(Utf, TextConvertersRefuseIllFormedTextWhole) {
  // Ill-formed text anywhere in the string makes the converters return nullptr, not a partial
  // result.
  const char16_t lone[] = {u'/', u't', 0xDC00, u'x', 0};
  EXPECT_EQ(Spec::wideToUtf8Text(lone), nullptr);  // never the prefix "/t"
  EXPECT_EQ(Spec::utf8ToWideText("/t\xff" "x"), nullptr);
  EXPECT_EQ(Spec::wideToUtf8Text(nullptr), nullptr);

  char* utf8 = Spec::wideToUtf8Text(u"/m\u00e4p/\U0001F5FA");
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8, "/m\xc3\xa4p/\xf0\x9f\x97\xba");
  char16_t* wide = Spec::utf8ToWideText(utf8);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"/m\u00e4p/\U0001F5FA");
  // Going to the native encoding and back must give the same UTF-8 bytes.
  char* native = Spec::utf8ToNativeText(utf8);
  char* again = Spec::nativeToUtf8Text(native);
  EXPECT_STREQ(again, utf8);
  // The caller owns each returned buffer and releases it with std::free.
  for (void* p : {static_cast<void*>(utf8), static_cast<void*>(wide), static_cast<void*>(native),
                  static_cast<void*>(again)}) {
    std::free(p);
  }
}

}  // namespace
}  // namespace Rastrel
