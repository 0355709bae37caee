// The key codec against libgeotiff itself, over our method table. libgeotiff
// headers only (never GDAL's).
#include "georef_test_support.h"
#include "lti_georef_support.h"
#include "lti_geotiff_metadata.h"

#include <geotiff.h>
#include <geovalues.h>

#include <gtest/gtest.h>

#include <cstring>

namespace Rastrel {
namespace {

struct Handle {
  // Owns a libgeotiff handle made over an LTITIFFDirectory through GeoTIFFLibrary. gtif is null
  // when the directory's key block is refused, as the last test expects.
  explicit Handle(LTITIFFDirectory& directory) : gtif(static_cast<GTIF*>(GeoTIFFLibrary::newHandle(directory))) {}
  ~Handle() { GeoTIFFLibrary::freeHandle(gtif); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  GTIF* gtif;
};

// One SHORT value, stored as its two raw bytes in host order.
LTIGeoKey shortKey(lt_uint16 id, lt_uint16 value) {
  LTIGeoKey key{id, TIFF_SHORT, 1, {}};
  key.values.resize(2);
  std::memcpy(key.values.data(), &value, 2);
  return key;
}

// A text key counts its terminating NUL, so "bc" has numValues 3 and three bytes.
LTIGeoKey textKey(lt_uint16 id, const char* text) {
  LTIGeoKey key{id, TIFF_ASCII, static_cast<lt_uint16>(std::strlen(text) + 1), {}};
  key.values.assign(text, text + std::strlen(text) + 1);
  return key;
}

// Eight bytes per double, so {33.0, 45.0} gives numValues 2 and 16 bytes.
LTIGeoKey doubleKey(lt_uint16 id, std::initializer_list<double> values) {
  LTIGeoKey key{id, TIFF_DOUBLE, static_cast<lt_uint16>(values.size()), {}};
  key.values.resize(8 * values.size());
  std::memcpy(key.values.data(), values.begin(), key.values.size());
  return key;
}

TEST(GeoKeyCodec, LibgeotiffReadsTheKeysWeWrite) {
  LTIGeoKeyDirectory keys;
  ASSERT_EQ(0, keys.add(textKey(GTCitationGeoKey, "bc")));
  ASSERT_EQ(0, keys.add(shortKey(GTModelTypeGeoKey, 1)));
  ASSERT_EQ(0, keys.add(textKey(GTCitationGeoKey - 1, "a")));  // 1025 is a SHORT key in life; any id serves here
  ASSERT_EQ(0, keys.add(doubleKey(ProjNatOriginLongGeoKey, {-93.0})));
  ASSERT_EQ(0, keys.add(doubleKey(ProjStdParallel1GeoKey, {33.0, 45.0})));
  LTITIFFDirectory directory;
  ASSERT_EQ(0, keys.writeToTags(directory));

  const LTITIFFEntry* ascii = directory.find(GEOTIFF_TAG_GEO_ASCII_PARAMS);
  ASSERT_NE(nullptr, ascii);
  // The texts are joined in key-id order, each ended by '|', then one NUL follows: "a|" + "bc|" +
  // NUL makes 6 bytes.
  ASSERT_EQ(6u, ascii->count);
  EXPECT_EQ(0, std::memcmp("a|bc|\0", ascii->getValues(), 6));
  const auto* dir = static_cast<const lt_uint16*>(directory.find(GEOTIFF_TAG_GEO_KEY_DIRECTORY)->getValues());
  // The header is version 1, revision 1, minor revision 0 and five keys. Each key then takes four
  // shorts, so the second key starts at dir+8.
  EXPECT_EQ((std::vector<lt_uint16>{1, 1, 0, 5}), std::vector<lt_uint16>(dir, dir + 4));
  // Keys in id order: 1024, 1025 "a" (offset 0, count 2), 1026 "bc" (offset 2, count 3), 3078, 3088.
  EXPECT_EQ((std::vector<lt_uint16>{1025, 34737, 2, 0}), std::vector<lt_uint16>(dir + 8, dir + 12));
  EXPECT_EQ((std::vector<lt_uint16>{1026, 34737, 3, 2}), std::vector<lt_uint16>(dir + 12, dir + 16));

  Handle handle(directory);
  ASSERT_NE(nullptr, handle.gtif);
  char text[16] = {};
  // GTIFKeyGet returns the stored count with the separator included, but hands back the text
  // without the '|'.
  EXPECT_EQ(2, GTIFKeyGet(handle.gtif, static_cast<geokey_t>(1025), text, 0, 0));
  EXPECT_STREQ("a", text);
  EXPECT_EQ(3, GTIFKeyGet(handle.gtif, GTCitationGeoKey, text, 0, 0));
  EXPECT_STREQ("bc", text);
  unsigned short model = 0;
  EXPECT_EQ(1, GTIFKeyGet(handle.gtif, GTModelTypeGeoKey, &model, 0, 1));
  EXPECT_EQ(1, model);
  double parallels[2] = {};
  EXPECT_EQ(2, GTIFKeyGet(handle.gtif, ProjStdParallel1GeoKey, parallels, 0, 2));
  EXPECT_EQ(33.0, parallels[0]);
  EXPECT_EQ(45.0, parallels[1]);
  double longitude = 0.0;
  EXPECT_EQ(1, GTIFKeyGet(handle.gtif, ProjNatOriginLongGeoKey, &longitude, 0, 1));
  EXPECT_EQ(-93.0, longitude);
}

TEST(GeoKeyCodec, WeReadTheKeysLibgeotiffWrites) {
  LTITIFFDirectory directory;
  {
    Handle handle(directory);
    ASSERT_NE(nullptr, handle.gtif);
    ASSERT_TRUE(GTIFKeySet(handle.gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected));
    ASSERT_TRUE(GTIFKeySet(handle.gtif, GTCitationGeoKey, TYPE_ASCII, 0, "a"));
    ASSERT_TRUE(GTIFKeySet(handle.gtif, PCSCitationGeoKey, TYPE_ASCII, 0, "bc"));
    ASSERT_TRUE(GTIFKeySet(handle.gtif, ProjNatOriginLongGeoKey, TYPE_DOUBLE, 1, -93.0));
    ASSERT_TRUE(GTIFWriteKeys(handle.gtif));
  }
  LTIGeoKeyDirectory keys;
  ASSERT_EQ(0, keys.readFromTags(directory));
  // Four keys, one for each GTIFKeySet above; "a" counts 2 with its '|' separator.
  ASSERT_EQ(4, keys.getNumKeys());
  EXPECT_EQ(ModelTypeProjected, keys.find(GTModelTypeGeoKey)->shorts()[0]);
  EXPECT_STREQ("a", keys.find(GTCitationGeoKey)->text());
  EXPECT_EQ(2, keys.find(GTCitationGeoKey)->numValues);
  EXPECT_STREQ("bc", keys.find(PCSCitationGeoKey)->text());
  EXPECT_EQ(-93.0, keys.find(ProjNatOriginLongGeoKey)->doubles()[0]);

  // And the tags go back as the same bytes.
  LTITIFFDirectory rewritten;
  ASSERT_EQ(0, keys.writeToTags(rewritten));
  // Writing the keys read back must give the same type, count and bytes for all three tags.
  for (lt_uint16 tag : {GEOTIFF_TAG_GEO_KEY_DIRECTORY, GEOTIFF_TAG_GEO_DOUBLE_PARAMS, GEOTIFF_TAG_GEO_ASCII_PARAMS}) {
    SCOPED_TRACE(tag);
    const LTITIFFEntry* a = directory.find(tag);
    const LTITIFFEntry* b = rewritten.find(tag);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(a->type, b->type);
    ASSERT_EQ(a->count, b->count);
    EXPECT_EQ(0, std::memcmp(a->getValues(), b->getValues(), a->getDataSize()));
  }
}

TEST(GeoKeyCodec, UnsoundKeyBlocksGetNoHandle) {
  struct Case {
    const char* what;
    std::vector<lt_uint16> keyDirectory;
    lt_uint32 doubleCount;
    const char* ascii;
  };
  const Case cases[] = {
      {"more keys than held", {1, 1, 0, 3, 1024, 0, 1, 1}, 0, nullptr},
      {"a double past its tag", {1, 1, 0, 1, 3088, 34736, 2, 1}, 2, nullptr},
      {"a text past its tag", {1, 1, 0, 1, 1026, 34737, 5, 0}, 0, "ab|"},
      {"a text of no bytes", {1, 1, 0, 1, 1026, 34737, 0, 0}, 0, "ab|"},
      {"a text without its tag", {1, 1, 0, 1, 1026, 34737, 2, 0}, 0, nullptr},
      {"a header cut short", {1, 1, 0}, 0, nullptr},
  };
  // Each block is malformed in one way, and newHandle must refuse it, leaving gtif null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LTITIFFDirectory directory;
    addKeyBlock(directory, c.keyDirectory, c.doubleCount, c.ascii);
    Handle handle(directory);
    EXPECT_EQ(nullptr, handle.gtif);
  }
}

}  // namespace
}  // namespace Rastrel
