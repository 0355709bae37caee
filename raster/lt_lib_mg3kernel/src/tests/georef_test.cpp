// Georeferencing records and their pixel records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assert_capture.h"
#include "mg3_alloc.h"
#include "mg3_georef_data.h"
#include "mg3_image_info.h"
#include "mg3_test_helpers.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::GeorefRecord;
using mg3test::PixelRecord;

constexpr lt_int32 kGrey = 1;           // one band
constexpr lt_int32 kRGB = 10;           // three bands
constexpr lt_int32 kMultispectral = 5;  // any number of bands
constexpr lt_int32 kUnmapped = 4;       // no colour space of the image model

// The colour space given to `read` decides which band counts the pixel records may have.
LT_STATUS readRecord(const Bytes& bytes, lt_int32 colorSpace, MG3GeorefData& g) {
  auto stream = memoryStream(bytes);
  return g.read(*stream, colorSpace);
}

// Six 64-bit floats in the order upper-left x and y, lower-right x and y, x resolution, y
// resolution.
Bytes position(double xUL, double yUL, double xLR, double yLR, double xRes, double yRes) {
  Bytes b;
  for (double v : {xUL, yUL, xLR, yLR, xRes, yRes}) mg3test::putF64(b, v);
  return b;
}

// Reads each band according to the pixel's data type. A null pixel gives an empty list, matching
// the table's "no pixel". Any other type gives -99999, so an unexpected type shows up in the
// comparison.
std::vector<int> samples(const LTIPixel* p) {
  std::vector<int> values;
  if (p == nullptr) return values;
  for (lt_uint16 band = 0; band < p->getNumBands(); ++band) {
    switch (p->getDataType()) {
      case LTI_DATATYPE_UINT8: values.push_back(p->getSampleValueUint8(band)); break;
      case LTI_DATATYPE_SINT8: values.push_back(p->getSampleValueSint8(band)); break;
      case LTI_DATATYPE_UINT16: values.push_back(p->getSampleValueUint16(band)); break;
      case LTI_DATATYPE_SINT16: values.push_back(p->getSampleValueSint16(band)); break;
      default: values.push_back(-99999);
    }
  }
  return values;
}

TEST(MG3GeorefData, ReadsTheRecordTable) {
  struct Case {
    const char* what;
    Bytes bytes;
    lt_int32 colorSpace;
    LT_STATUS status;
    bool geo, z;
    std::vector<int> transparent, defaults;  // band values; empty: no pixel
    LTIDataType type;                        // of the pixels present
  };
  // The first byte is the flag set: 0x01 for position, 0x02 for z number, 0x04 for transparent
  // pixel, 0x08 for default pixel; 0x10 is reserved. A pixel record is a two-byte band count, a
  // sample code and the samples. For example, `{0x04, 0, 3, 5, 10, 20, 30}` is three unsigned
  // 8-bit bands, and codes 6, 7 and 8 give signed 8-bit, unsigned 16-bit and signed 16-bit.
  const Bytes place = position(100, 200, 300, 100, 2, -2);
  auto cat = [](Bytes a, const Bytes& b) { return mg3test::append(std::move(a), b); };
  const Case cases[] = {
      {"nothing", {0x00}, kGrey, 0, false, false, {}, {}, LTI_DATATYPE_INVALID},
      {"position", cat({0x01}, place), kGrey, 0, true, false, {}, {}, LTI_DATATYPE_INVALID},
      {"reserved bit 4", {0x10}, kGrey, 2005, false, false, {}, {}, LTI_DATATYPE_INVALID},
      {"reserved with bits 0 and 1", cat({0x13}, place), kGrey, 2005, true, true, {}, {}, LTI_DATATYPE_INVALID},
      {"three unsigned 8-bit bands", {0x04, 0x00, 0x03, 0x05, 0x0A, 0x14, 0x1E}, kRGB, 0, false, false, {10, 20, 30},
       {}, LTI_DATATYPE_UINT8},
      {"one unsigned 16-bit band", {0x04, 0x00, 0x01, 0x07, 0x12, 0x34}, kGrey, 0, false, false, {4660}, {},
       LTI_DATATYPE_UINT16},
      {"one signed 16-bit band", {0x08, 0x00, 0x01, 0x08, 0xFF, 0xFE}, kGrey, 0, false, false, {}, {-2},
       LTI_DATATYPE_SINT16},
      {"two signed 8-bit bands", {0x04, 0x00, 0x02, 0x06, 0xFF, 0x01}, kMultispectral, 0, false, false, {-1, 1}, {},
       LTI_DATATYPE_SINT8},
      {"both pixels, transparent first", {0x0C, 0, 1, 5, 7, 0, 1, 5, 9}, kGrey, 0, false, false, {7}, {9},
       LTI_DATATYPE_UINT8},
      {"position cut after 40 bytes", cat({0x01}, mg3test::cut(place, 40)), kGrey, 2001, true, false, {}, {},
       LTI_DATATYPE_INVALID},
      {"z number", {0x02, 0, 0, 1, 0}, kGrey, 0, false, true, {}, {}, LTI_DATATYPE_INVALID},
      {"z number cut", {0x02, 0, 0, 1}, kGrey, 2001, false, true, {}, {}, LTI_DATATYPE_INVALID},
      // Malformed pixel records are consumed and make no pixel.
      {"no bands", {0x0C, 0, 0, 5, 0, 1, 5, 9}, kGrey, 0, false, false, {}, {9}, LTI_DATATYPE_UINT8},
      {"colour space without a mapping", {0x0C, 0, 1, 5, 7, 0, 1, 5, 9}, kUnmapped, 0, false, false, {}, {},
       LTI_DATATYPE_INVALID},
      {"three bands in greyscale", {0x0C, 0, 3, 5, 1, 2, 3, 0, 1, 5, 9}, kGrey, 0, false, false, {}, {9},
       LTI_DATATYPE_UINT8},
      {"sample code 9", {0x04, 0, 1, 9, 7}, kGrey, 0, false, false, {}, {}, LTI_DATATYPE_INVALID},
      {"pixel cut", {0x04, 0, 2, 7, 0, 1, 0}, kMultispectral, 2001, false, false, {}, {}, LTI_DATATYPE_INVALID},
      {"pixel header cut", {0x08, 0, 2}, kMultispectral, 2001, false, false, {}, {}, LTI_DATATYPE_INVALID},
      {"65535 bands and 3 bytes", {0x04, 0xFF, 0xFF, 8, 1, 2, 3}, kMultispectral, 2001, false, false, {}, {},
       LTI_DATATYPE_INVALID},
  };
  for (const Case& c : cases) {
    // Counts the assertions raised during the read; none may fire, even on malformed input.
    AssertCapture asserts;
    // Resets the seam so that `largestByteRequest` measures only this read.
    MG3AllocSeam::reset();
    MG3GeorefData g;
    EXPECT_EQ(readRecord(c.bytes, c.colorSpace, g), c.status) << c.what;
    EXPECT_EQ(g.hasGeoData(), c.geo) << c.what;
    EXPECT_EQ(g.hasZNumber(), c.z) << c.what;
    EXPECT_EQ(samples(g.getTransparentDataPixel()), c.transparent) << c.what;
    EXPECT_EQ(samples(g.getDefaultDataPixel()), c.defaults) << c.what;
    for (const LTIPixel* p : {g.getTransparentDataPixel(), g.getDefaultDataPixel()}) {
      if (p == nullptr) continue;
      EXPECT_EQ(p->getDataType(), c.type) << c.what;
      EXPECT_EQ(p->getColorSpace(), mg3ToLTIColorSpace(c.colorSpace)) << c.what;
    }
    EXPECT_EQ(asserts.count(), 0u) << c.what;
    // Even a header claiming 65535 bands must fail as a short read without requesting 1000 bytes
    // or more.
    EXPECT_LT(MG3AllocSeam::largestByteRequest(), 1000u) << c.what;
  }
  MG3GeorefData g;
  // The getters return the position fields exactly as stored, including the negative y resolution.
  ASSERT_EQ(readRecord(mg3test::append({0x01}, position(100, 200, 300, 100, 2, -2)), kGrey, g), 0u);
  EXPECT_EQ(g.getXUL(), 100);
  EXPECT_EQ(g.getYUL(), 200);
  EXPECT_EQ(g.getXLR(), 300);
  EXPECT_EQ(g.getYLR(), 100);
  EXPECT_EQ(g.getXRes(), 2);
  EXPECT_EQ(g.getYRes(), -2);
}

TEST(MG3GeorefData, StoresAnyValuesAsRead) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  AssertCapture asserts;
  MG3GeorefData g;
  // The lower-right corner lies left of the upper-left, x resolution is 0 and y resolution
  // positive, yet all are accepted as read. NaN and infinities are accepted as well.
  ASSERT_EQ(readRecord(mg3test::append({0x01}, position(300, 100, 100, 200, 0, 5)), kGrey, g), 0u);
  EXPECT_EQ(g.getXUL(), 300);
  EXPECT_EQ(g.getYRes(), 5);
  MG3GeorefData h;
  ASSERT_EQ(readRecord(mg3test::append({0x01}, position(nan, inf, -inf, 0, nan, 0)), kGrey, h), 0u);
  EXPECT_TRUE(std::isnan(h.getXUL()));
  EXPECT_EQ(h.getYUL(), inf);
  EXPECT_EQ(asserts.count(), 0u);
}

TEST(MG3GeorefData, WritesWhatItReadsAndWhatTheTestWriterWrites) {
  GeorefRecord record;
  record.position = mg3test::GeoPosition{10.5, 20.25, 30.5, 5.125, 0.5, -0.25};
  record.zNumber = 17;
  record.transparentPixel = PixelRecord{mg3test::kSampleSint16, {-3, 400, 7}, std::nullopt};
  record.defaultPixel = PixelRecord{mg3test::kSampleUint8, {1, 2, 255}, std::nullopt};
  // The test writer's bytes for a record with every part present: position, z number and both
  // pixels.
  const Bytes bytes = mg3test::georefRecord(record);
  MG3GeorefData g;
  ASSERT_EQ(readRecord(bytes, kRGB, g), 0u);
  EXPECT_EQ(samples(g.getTransparentDataPixel()), (std::vector<int>{-3, 400, 7}));
  EXPECT_EQ(g.getZNumber(), 17u);
  auto out = memoryStream({});
  ASSERT_EQ(g.write(*out), 0u);
  // Writing must reproduce the input byte for byte.
  EXPECT_EQ(streamBytes(*out), bytes);

  // A copy and then an assignment must keep both pixels and the rest of the record, so the
  // assigned object writes the same bytes.
  const MG3GeorefData copy(g);
  MG3GeorefData assigned;
  assigned = copy;
  auto again = memoryStream({});
  ASSERT_EQ(assigned.write(*again), 0u);
  EXPECT_EQ(streamBytes(*again), bytes);
  // Passing nullptr clears the default pixel.
  EXPECT_EQ(assigned.setDefaultDataPixel(nullptr), 0u);
  EXPECT_EQ(assigned.getDefaultDataPixel(), nullptr);
  MG3AllocSeam::reset();
  MG3AllocSeam::failNth(1);
  // When the first seam allocation fails, storing the pixel returns 2012.
  EXPECT_EQ(assigned.setDefaultDataPixel(g.getDefaultDataPixel()), 2012u);
  // Resets the seam so that later tests run without injected failures.
  MG3AllocSeam::reset();
}

}  // namespace
}  // namespace Rastrel
