/*
 * Tests how pixels are placed on the map: the affine pixel-to-geo transform and its inverse, its
 * storage as metadata, and world files beside an image. TempDir gives each world file test its own
 * directory under /tmp, removed on destruction, and readFile and writeFile move whole files. World
 * file tests cover the extension derived from an image's name, the six-number text format and the
 * texts it refuses, and exact %.15f output. They also check that a German locale does not change
 * what is written or read.
 */
#include "lti_geo_coord.h"
#include "lti_metadata_acc.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Rastrel {
namespace {

// A directory of its own for each test, removed afterwards.
class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/rastrel_geo_XXXXXX";
    // mkdtemp fills in the X's of pattern in place. If it fails, the path stays empty, and the
    // destructor then removes nothing.
    m_path = mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~TempDir() {
    // The path is single-quoted so the shell takes it as one word.
    if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
  }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(GeoCoords, TransformsAndTheirInverse) {
  LTIGeoCoord geo(100, 200, 2, -2, 0, 0);
  double x = 0, y = 0;
  // Worked example: x = 100 + 10 × 2 = 120 and y = 200 − 5 × 2 = 190.
  geo.pixelToGeo(10, 5, 1.0, x, y);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 190);
  // At mag 0.5 each pixel covers twice the ground, so x = 100 + 10 × 4 = 140 and y = 200 − 5 × 4 =
  // 180.
  geo.pixelToGeo(10, 5, 0.5, x, y);
  EXPECT_EQ(x, 140);
  EXPECT_EQ(y, 180);

  // Round trips through pixelToGeo and geoToPixel for north-up, rotated and large placements, at
  // magnifications above and below 1 and at fractional and negative positions.
  const LTIGeoCoord placements[] = {LTIGeoCoord(100, 200, 2, -2, 0, 0), LTIGeoCoord(-5, 7, 0.5, -0.25, 0.1, -0.2),
                                    LTIGeoCoord(3e5, 4e6, 30, -30, 5, 4)};
  for (const auto& g : placements)
    for (double mag : {1.0, 0.5, 0.125, 4.0})
      for (double col : {0.0, 17.5, -3.0})
        for (double row : {0.0, 9.25, 1000.0}) {
          double gx = 0, gy = 0, c = 0, r = 0;
          g.pixelToGeo(col, row, mag, gx, gy);
          ASSERT_EQ(g.geoToPixel(gx, gy, mag, c, r), LT_STS_Success);
          EXPECT_NEAR(c, col, 1e-6);
          EXPECT_NEAR(r, row, 1e-6);
        }
  double c = 0, r = 0;
  // Resolutions and rotations all 1 make the determinant 1 × 1 − 1 × 1 = 0, so the transform
  // cannot be inverted.
  EXPECT_EQ(LTIGeoCoord(0, 0, 1, 1, 1, 1).geoToPixel(5, 5, 1, c, r), LT_STS_Failure);
}

TEST(GeoCoords, MetadataRoundTrip) {
  LTIMetadataDatabase db;
  const LTIGeoCoord geo(10, 20, 0.5, -0.5, 0, 0, "PROJCS[\"x\"]");
  ASSERT_EQ(geo.writeMetadata(db), LT_STS_Success);
  double yRes = 0;
  // A y resolution of −0.5 is stored as a positive 0.5.
  LTIMetadataAcc(db).getYResolution(yRes);
  EXPECT_EQ(yRes, 0.5);
  // Zero rotations write no rotation tag.
  EXPECT_FALSE(db.has(LTI_METADATA_TAG_IMAGE__X_ROTATION));
  LTIGeoCoord back(1, 1, 1, 1, 1, 1);
  bool found = false;
  ASSERT_EQ(back.readMetadata(db, found), LT_STS_Success);
  EXPECT_TRUE(found);
  EXPECT_EQ(back, geo);

  LTIMetadataAcc(db).setYResolution(-0.5);  // a stored negative reads as north-up too
  ASSERT_EQ(back.readMetadata(db, found), LT_STS_Success);
  EXPECT_EQ(back.getYRes(), -0.5);
  // Zero resolutions read back as 1 and −1.
  LTIMetadataAcc(db).setXResolution(0.0);
  LTIMetadataAcc(db).setYResolution(0.0);
  ASSERT_EQ(back.readMetadata(db, found), LT_STS_Success);
  EXPECT_EQ(back.getXRes(), 1.0);
  EXPECT_EQ(back.getYRes(), -1.0);

  const LTIGeoCoord rotated(1, 2, 3, -4, 0.5, 0.25);
  LTIMetadataDatabase rotatedDb;
  rotated.writeMetadata(rotatedDb);
  ASSERT_EQ(back.readMetadata(rotatedDb, found), LT_STS_Success);
  EXPECT_EQ(back.getXRot(), 0.5);
  EXPECT_EQ(back.getYRot(), 0.25);

  LTIMetadataDatabase empty;
  const LTIGeoCoord before(back);
  // An empty database gives success with found false and leaves the placement as it was.
  ASSERT_EQ(back.readMetadata(empty, found), LT_STS_Success);
  EXPECT_FALSE(found);
  EXPECT_EQ(back, before);
}

TEST(WorldFiles, ExtensionTable) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // The extension keeps the case of the image's suffix (mixed case gives upper case). A one-letter
  // suffix or none gives xxx, and the table includes a path whose only dot is in a directory name.
  const Case cases[] = {{"tile.sid", "sdw"},         {"TILE.SID", "SDW"},         {"tile.Sid", "Sdw"},
                        {"tile.j", "xxx"},           {"tile", "xxx"},             {"/maps/tile.tif", "tfw"},
                        {"/maps/data.old/tile", "oew"}, {"/maps/tile.jpg", "jgw"}, {"a.SiD", "SDW"}};
  for (const auto& c : cases) {
    char ext[4] = "";
    EXPECT_EQ(LTIGeoCoord::getWorldFileExtension(LTFileSpec(c.path), ext), LT_STS_Success);
    EXPECT_STREQ(ext, c.extension) << c.path;
  }
  // A null output buffer gives LT_STS_NoWorldFileName.
  EXPECT_EQ(LTIGeoCoord::getWorldFileExtension(LTFileSpec("a.sid"), nullptr), LT_STS_NoWorldFileName);
}

TEST(WorldFiles, ReadWriteAndRefusals) {
  TempDir dir;
  // Lines are x resolution, x rotation, y rotation, y resolution, then x and y of the origin.
  writeFile(dir.file("tile.sdw"), "2\n0\n0\n-2\n100\n200\n");
  LTIGeoCoord geo;
  bool found = false;
  ASSERT_EQ(geo.readWorldFile(LTFileSpec(dir.file("tile.sid").c_str()), true, found), LT_STS_Success);
  EXPECT_TRUE(found);
  EXPECT_EQ(geo, LTIGeoCoord(100, 200, 2, -2, 0, 0));

  // A missing world file is not an error; found reports it.
  ASSERT_EQ(geo.readWorldFile(LTFileSpec(dir.file("other.sid").c_str()), true, found), LT_STS_Success);
  EXPECT_FALSE(found);

  struct TextCase {
    const char* text;
    LT_STATUS status;
  };
  // Five numbers, a non-number in sixth place, empty text and a comma decimal are refused. Mixed
  // whitespace, a leading plus sign, exponent form and trailing text after six numbers are
  // accepted.
  const TextCase texts[] = {
      {"2 0 0 -2 100", LT_STS_WorldFileReadFailed},
      {"2 0 0 -2 100 x", LT_STS_WorldFileReadFailed},
      {"", LT_STS_WorldFileReadFailed},
      {"  +2\t0.0\r\n0 -2e0 100 200 trailing", LT_STS_Success},
      {"2,5 0 0 -2 100 200", LT_STS_WorldFileReadFailed},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    const std::string text = t.text;
    auto stream = memoryStream(std::vector<uint8_t>(text.begin(), text.end()));
    LTIGeoCoord target(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(target.readWorldFile(*stream), t.status);
    // A refused text must leave the target's values unchanged.
    EXPECT_EQ(target, t.status == 0 ? LTIGeoCoord(100, 200, 2, -2, 0, 0) : LTIGeoCoord(1, 2, 3, 4, 5, 6));
  }

  // Values whose shortest decimal form has more than 15 digits, plus tiny and negative rotations,
  // to check the fixed 15-decimal output.
  const LTIGeoCoord placed(512345.123456789012, 4123456.5, 0.30000000000000004, -0.3, 1e-9, -2.5);
  ASSERT_EQ(placed.writeWorldFile(LTFileSpec(dir.file("tile.sid").c_str()), true), LT_STS_Success);
  const std::string written = readFile(dir.file("tile.sdw"));
  char expected[512];
  std::string printf15;
  // Expected text in world file line order, each value printed with %.15f.
  for (double v : {placed.getXRes(), placed.getXRot(), placed.getYRot(), placed.getYRes(), placed.getX(), placed.getY()}) {
    std::snprintf(expected, sizeof expected, "%.15f\n", v);
    printf15 += expected;
  }
  EXPECT_EQ(written, printf15);
  LTIGeoCoord back;
  ASSERT_EQ(back.readWorldFile(LTFileSpec(dir.file("tile.sid").c_str()), true, found), LT_STS_Success);
  EXPECT_NEAR(back.getX(), placed.getX(), 1e-9);
  EXPECT_NEAR(back.getXRes(), placed.getXRes(), 1e-15);
  EXPECT_NEAR(back.getXRot(), placed.getXRot(), 1e-15);
  // −2.5 has an exact 15-decimal form, so it reads back exactly.
  EXPECT_EQ(back.getYRot(), -2.5);

  // The user's numeric locale changes nothing.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // A locale with a comma decimal separator; without it installed, the old locale is restored and
  // the rest is skipped.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  }
  const LT_STATUS written2 = placed.writeWorldFile(LTFileSpec(dir.file("de.sid").c_str()), true);
  LTIGeoCoord deBack;
  const LT_STATUS read2 = deBack.readWorldFile(LTFileSpec(dir.file("de.sid").c_str()), true, found);
  // The locale is restored before any assertion, so a failure cannot leave later tests in the
  // German locale.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(written2, LT_STS_Success);
  EXPECT_EQ(read2, LT_STS_Success);
  EXPECT_EQ(readFile(dir.file("de.sdw")), printf15);
  EXPECT_EQ(deBack, back);

  // Writing into a directory that does not exist gives LT_STS_WorldFileWriteFailed.
  EXPECT_EQ(placed.writeWorldFile(LTFileSpec(dir.file("missing/dir/tile.sid").c_str()), true),
            LT_STS_WorldFileWriteFailed);
}

}  // namespace
}  // namespace Rastrel
