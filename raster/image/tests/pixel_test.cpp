/*
 * Tests the pixel and sample types and the LTIUtils helpers. A per-type table of size, signedness,
 * integer flag and extremes is checked against std::numeric_limits. Further tests cover
 * window/level conversion, metadata type names, LTISample equality, compatibility and ordering,
 * and LTIPixel construction for each colour space. The last tests check the band-major storage of
 * LTIPixelLookupTable. AssertRecorder captures the library's assertion messages, so a misuse must
 * both be reported and be refused with an exception or a status.
 */
#include "assert_recorder.h"
#include "lti_pixel.h"
#include "lti_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace Rastrel {
namespace {

// One expected row of the type table, filled from std::numeric_limits by rowOf.
struct DataTypeRow {
  LTIDataType type;
  uint32_t bytes;
  bool isSigned;
  bool isInteger;
  double minimum;
  double maximum;
};

// Integer types take lowest(), so SINT8 expects −128 and UINT8 expects 0.
template <typename T> DataTypeRow rowOf(LTIDataType type) {
  using L = std::numeric_limits<T>;
  // The minimum of floating types is the smallest positive normal value.
  return {type, sizeof(T), L::is_signed, L::is_integer, static_cast<double>(L::is_integer ? L::lowest() : L::min()),
          static_cast<double>(L::max())};
}

TEST(DataTypes, TableAgreesWithNumericLimits) {
  const DataTypeRow rows[] = {
      rowOf<uint8_t>(LTI_DATATYPE_UINT8),   rowOf<int8_t>(LTI_DATATYPE_SINT8),   rowOf<uint16_t>(LTI_DATATYPE_UINT16),
      rowOf<int16_t>(LTI_DATATYPE_SINT16),  rowOf<uint32_t>(LTI_DATATYPE_UINT32), rowOf<int32_t>(LTI_DATATYPE_SINT32),
      rowOf<float>(LTI_DATATYPE_FLOAT32),   rowOf<double>(LTI_DATATYPE_FLOAT64), rowOf<uint64_t>(LTI_DATATYPE_UINT64),
      rowOf<int64_t>(LTI_DATATYPE_SINT64)};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(LTIUtils::getNumBytes(row.type), row.bytes);
    EXPECT_EQ(LTIUtils::isSignedDataType(row.type), row.isSigned);
    EXPECT_EQ(LTIUtils::isIntegerDataType(row.type), row.isInteger);
    // Each sample is driven to its extremes by its own setters; only the expected values come from
    // the table.
    LTISample low(LTI_COLOR_GRAY, row.type);
    LTISample high(LTI_COLOR_GRAY, row.type);
    low.setValueToMin();
    high.setValueToMax();
    // A double cannot hold 2^64 − 1 exactly, so for the 64-bit types the minimum is compared as
    // raw bytes.
    if (row.type == LTI_DATATYPE_UINT64 || row.type == LTI_DATATYPE_SINT64) {
      // SINT64's minimum is −2^63 and UINT64's is zero; memcmp checks the sample's 8 bytes in host
      // order against these.
      const int64_t lowBits = row.type == LTI_DATATYPE_UINT64 ? 0 : std::numeric_limits<int64_t>::min();
      EXPECT_EQ(std::memcmp(low.getValue(), &lowBits, 8), 0);
    } else {
      EXPECT_EQ(low.getValueAsDouble(), row.minimum);
      EXPECT_EQ(high.getValueAsDouble(), row.maximum);
    }
    // Default precision is the full bit width, e.g. 16 for a two-byte type.
    EXPECT_EQ(low.getPrecision(), 8 * row.bytes);
  }
  // Complex types are checked directly: 8 and 16 bytes, signed, not integer.
  EXPECT_EQ(LTIUtils::getNumBytes(LTI_DATATYPE_COMPLEX32), 8u);
  EXPECT_EQ(LTIUtils::getNumBytes(LTI_DATATYPE_COMPLEX64), 16u);
  EXPECT_TRUE(LTIUtils::isSignedDataType(LTI_DATATYPE_COMPLEX64));
  EXPECT_FALSE(LTIUtils::isIntegerDataType(LTI_DATATYPE_COMPLEX32));

  LTISample f(LTI_COLOR_GRAY, LTI_DATATYPE_FLOAT32);
  f.setValueToMin();
  // FLOAT32's minimum is the smallest positive normal float, not the most negative value, matching
  // rowOf's use of min().
  EXPECT_EQ(f.getValueFloat32(), 1.1754943508222875e-38f);
  LTISample s8(LTI_COLOR_GRAY, LTI_DATATYPE_SINT8);
  s8.setValueToMin();
  EXPECT_EQ(s8.getValueSint8(), -128);
}

TEST(DataTypes, WindowLevelAndNames) {
  double window = 0, level = 0, low = 0, high = 0;
  // For 0..255 the window is the inclusive count 255 − 0 + 1 = 256 and the level the midpoint (0 +
  // 255) / 2 = 127.5.
  LTIUtils::minMaxToWindowLevel(0, 255, window, level);
  EXPECT_EQ(window, 256);
  EXPECT_EQ(level, 127.5);
  // The reverse conversion returns exactly 0 and 255, so the pair round-trips.
  LTIUtils::windowLevelToMinMax(window, level, low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 255);
  EXPECT_STREQ(getMetadataDataTypeName(LTI_METADATA_DATATYPE_UINT64), "UINT64");
  EXPECT_STREQ(getMetadataDataTypeName(LTI_METADATA_DATATYPE_FLOAT32), "FLOAT32");
  EXPECT_STREQ(getMetadataDataTypeName(LTI_METADATA_DATATYPE_ASCII), "ASCII");
  // Created just before the unnamed lookup so that call's assertion is captured.
  AssertRecorder asserts;
  // An enum value with no name gives null and reports an assertion.
  EXPECT_EQ(getMetadataDataTypeName(static_cast<LTIMetadataDataType>(12)), nullptr);
  EXPECT_TRUE(asserts.saw("0"));
  EXPECT_STREQ(LTIUtils::getSDKVersionString(), "SDK Version 6.0.7.1408.Rastrel");
}

TEST(Samples, EqualityCoversPrecisionAndWrongTypeReadsStayInside) {
  const uint8_t seven = 7;
  LTISample a(LTI_COLOR_RED, LTI_DATATYPE_UINT8, &seven);
  // A copy compares equal; changing only its precision makes them differ, so equality includes
  // precision.
  LTISample b(a);
  EXPECT_EQ(a, b);
  b.setPrecision(5);
  EXPECT_NE(a, b);
  // Colour and type are checked separately: same colour but UINT16 fails on type, same type but
  // green fails on colour.
  EXPECT_EQ(a.checkCompatibility(LTISample(LTI_COLOR_RED, LTI_DATATYPE_UINT16)), LT_STS_DataTypeMismatch);
  EXPECT_EQ(a.checkCompatibility(LTISample(LTI_COLOR_GREEN, LTI_DATATYPE_UINT8)), LT_STS_ColorSpaceMismatch);
  AssertRecorder asserts;
  // A getter of another type reports it and reads only the inline value.
  const double ignored = a.getValueFloat64();
  (void)ignored;
  EXPECT_TRUE(asserts.saw("m_dataType == LTI_DATATYPE_FLOAT64"));
}

TEST(Samples, LesserAndGreaterUseTheTypesOwnArithmetic) {
  LTISample big(LTI_COLOR_GRAY, LTI_DATATYPE_UINT64);
  LTISample one(LTI_COLOR_GRAY, LTI_DATATYPE_UINT64);
  // 2^63 sets only the top bit; read as signed 64-bit it would be negative and win
  // setValueToLesser, so the expected 1 shows an unsigned comparison.
  big.setValueUint64(uint64_t{1} << 63);
  one.setValueUint64(1);
  LTISample lesser(big);
  lesser.setValueToLesser(one);
  EXPECT_EQ(lesser.getValueUint64(), 1u);
  LTISample greater(one);
  greater.setValueToGreater(big);
  EXPECT_EQ(greater.getValueUint64(), uint64_t{1} << 63);

  // Here −1 must rank below 1, which comparing its all-ones bits as unsigned would reverse.
  LTISample minusOne(LTI_COLOR_GRAY, LTI_DATATYPE_SINT64);
  LTISample plusOne(LTI_COLOR_GRAY, LTI_DATATYPE_SINT64);
  minusOne.setValueSint64(-1);
  plusOne.setValueSint64(1);
  // s starts at +1, takes −1 as the lesser, then +1 back as the greater.
  LTISample s(plusOne);
  s.setValueToLesser(minusOne);
  EXPECT_EQ(s.getValueSint64(), -1);
  s.setValueToGreater(plusOne);
  EXPECT_EQ(s.getValueSint64(), 1);
}

struct ColorSpaceCase {
  LTIColorSpace colorSpace;
  uint16_t bands;
  std::vector<LTIColor> colors;  // empty: the constructor refuses the band count
};

TEST(Pixels, ColorSpaceConstruction) {
  const ColorSpaceCase cases[] = {
      {LTI_COLORSPACE_RGB, 3, {LTI_COLOR_RED, LTI_COLOR_GREEN, LTI_COLOR_BLUE}},
      {LTI_COLORSPACE_CMYK, 4, {LTI_COLOR_CYAN, LTI_COLOR_MAGENTA, LTI_COLOR_YELLOW, LTI_COLOR_BLACK}},
      {LTI_COLORSPACE_GRAYSCALE, 1, {LTI_COLOR_GRAY}},
      {LTI_COLORSPACE_YIQ, 3, {LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN}},
      {LTI_COLORSPACE_YIQK, 4, {LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN, LTI_COLOR_UNKNOWN}},
      {LTI_COLORSPACE_MULTISPECTRAL, 5, std::vector<LTIColor>(5, LTI_COLOR_UNKNOWN)},
      {LTI_COLORSPACE_RGB, 1, {}},
      {LTI_COLORSPACE_RGB, 4, {}},
      {LTI_COLORSPACE_CMYK, 3, {}},
      {LTI_COLORSPACE_GRAYSCALE, 3, {}},
      {LTI_COLORSPACE_YIQ, 1, {}},
      {LTI_COLORSPACE_YIQK, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colorSpace << "/" << c.bands);
    if (c.colors.empty()) {
      // A refused band count must throw LTUtilException carrying BandCountMismatch; reaching
      // ADD_FAILURE means the constructor accepted it.
      try {
        LTIPixel pixel(c.colorSpace, c.bands, LTI_DATATYPE_UINT16);
        ADD_FAILURE() << "band count accepted";
      } catch (const LTUtilException& e) {
        EXPECT_EQ(e.getStatusCode(), LT_STS_BandCountMismatch);
      }
      continue;
    }
    // YIQ, YIQK and multispectral give every band the unknown colour; RGB, CMYK and grayscale name
    // theirs in order.
    const LTIPixel pixel(c.colorSpace, c.bands, LTI_DATATYPE_UINT16);
    ASSERT_EQ(pixel.getNumBands(), c.bands);
    for (uint16_t b = 0; b < c.bands; ++b) {
      EXPECT_EQ(pixel.getSample(b).getColor(), c.colors[b]);
      EXPECT_EQ(pixel.getSample(b).getNumBytes(), 2u);
      EXPECT_EQ(pixel.getSampleValueUint16(b), 0);
    }
    // Two bytes per UINT16 band, e.g. 8 for CMYK.
    EXPECT_EQ(pixel.getNumBytesPerPixel(), 2u * c.bands);
  }
}

TEST(Pixels, MixedTypesAndCompatibility) {
  const LTIPixel rgb(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  EXPECT_EQ(rgb.getNumBytesPerPixel(), 3u);
  const LTISample samples[3] = {LTISample(LTI_COLOR_RED, LTI_DATATYPE_UINT8),
                                LTISample(LTI_COLOR_GREEN, LTI_DATATYPE_UINT16),
                                LTISample(LTI_COLOR_BLUE, LTI_DATATYPE_UINT8)};
  // With a UINT16 green among UINT8 bands the pixel has no single data type, so it reports
  // INVALID; its widest sample makes the maximum 2 bytes.
  const LTIPixel mixed(samples, 3, LTI_COLORSPACE_RGB);
  EXPECT_EQ(mixed.getDataType(), LTI_DATATYPE_INVALID);
  EXPECT_EQ(mixed.getMaxBytesPerSample(), 2u);
  // Each mismatch has its own status: type for the mixed pixel, colour space for YIQ against RGB
  // at equal type and bands, band count for 3 against 2 multispectral bands.
  EXPECT_EQ(mixed.checkCompatibility(rgb), LT_STS_DataTypeMismatch);
  EXPECT_EQ(rgb.checkCompatibility(LTIPixel(LTI_COLORSPACE_YIQ, 3, LTI_DATATYPE_UINT8)), LT_STS_ColorSpaceMismatch);
  EXPECT_EQ(LTIPixel(LTI_COLORSPACE_MULTISPECTRAL, 3, LTI_DATATYPE_UINT8)
                .checkCompatibility(LTIPixel(LTI_COLORSPACE_MULTISPECTRAL, 2, LTI_DATATYPE_UINT8)),
            LT_STS_BandCountMismatch);
  EXPECT_EQ(rgb.checkCompatibility(LTIPixel(rgb)), LT_STS_Success);
  AssertRecorder asserts;
  // Band 3 of a three-band pixel is past the end; the call asserts and also throws.
  EXPECT_THROW(rgb.getSample(3), LTUtilException);
  EXPECT_TRUE(asserts.saw("band < m_numBands"));
}

TEST(LookupTables, BandMajorLayout) {
  const LTIPixel rgb(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  // 3 bands × 256 entries = 768 bytes; i × 7 truncates to a byte, so the bands hold different
  // values at the same entry.
  std::vector<uint8_t> values(768);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 7);
  LTIPixelLookupTable table(rgb, 256);
  // The stored table must match the given bytes in the same band-major order.
  table.setTable(values.data());
  ASSERT_NE(table.getTable(), nullptr);
  EXPECT_EQ(std::memcmp(table.getTable(), values.data(), 768), 0);
  // The caller owns the returned pixel. Entry 5 collects byte 5 of each band's 256-byte plane:
  // offsets 5, 256 + 5 = 261 and 512 + 5 = 517.
  std::unique_ptr<LTIPixel> entry(table.getTableEntry(5));
  EXPECT_EQ(entry->getSampleValueUint8(0), values[5]);
  EXPECT_EQ(entry->getSampleValueUint8(1), values[261]);
  EXPECT_EQ(entry->getSampleValueUint8(2), values[517]);

  LTIPixel colour(rgb);
  const uint8_t bands[3] = {1, 2, 3};
  colour.setSamplesUint8(bands);
  // Writing entry 9 returns 3 for this three-band pixel and scatters its samples to offsets 9, 265
  // and 521.
  EXPECT_EQ(table.setTableEntry(9, colour), 3);
  const uint8_t* bytes = static_cast<const uint8_t*>(table.getTable());
  EXPECT_EQ(bytes[9], 1);
  EXPECT_EQ(bytes[256 + 9], 2);
  EXPECT_EQ(bytes[512 + 9], 3);

  const LTIPixelLookupTable copy(table);
  EXPECT_EQ(std::memcmp(copy.getTable(), table.getTable(), 768), 0);
  // A new table starts zero-filled: 4 entries × 3 bands = 12 bytes.
  LTIPixelLookupTable zero(rgb, 4);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(zero.getTable()),
                                 static_cast<const uint8_t*>(zero.getTable()) + 12),
            std::vector<uint8_t>(12, 0));
}

TEST(LookupTables, EntriesOutsideOrOfAnotherShapeThrow) {
  AssertRecorder asserts;
  const LTIPixel rgb(LTI_COLORSPACE_RGB, 3, LTI_DATATYPE_UINT8);
  LTIPixelLookupTable table(rgb, 4);
  // Index 4 is one past the last entry of a 4-entry table; writing and reading it both throw
  // Failure.
  EXPECT_EQ(thrownStatus([&] { table.setTableEntry(4, rgb); }), LT_STS_Failure);
  EXPECT_EQ(thrownStatus([&] { delete table.getTableEntry(4); }), LT_STS_Failure);
  // An entry must match the table's pixel: grayscale differs in band count, and three-band
  // multispectral differs only in colour space, yet both are refused.
  EXPECT_EQ(thrownStatus([&] { table.setTableEntry(0, LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_UINT8)); }),
            LT_STS_Failure);
  EXPECT_EQ(thrownStatus([&] { table.setTableEntry(0, LTIPixel(LTI_COLORSPACE_MULTISPECTRAL, 3, LTI_DATATYPE_UINT8)); }),
            LT_STS_Failure);
  // A data type without a table leaves none in use; entries are refused.
  LTIPixelLookupTable wide(LTIPixel(LTI_COLORSPACE_GRAYSCALE, 1, LTI_DATATYPE_UINT32), 4);
  EXPECT_EQ(wide.getTable(), nullptr);
  EXPECT_EQ(thrownStatus([&] { delete wide.getTableEntry(0); }), LT_STS_Failure);
}

}  // namespace
}  // namespace Rastrel
