/*
 * Tests the georeferencing services of LTIGeoMetadataUtils against GDAL: the GDAL_DATA and PROJSO
 * checks, EPSG lookup, validation, comparison, explanation and pretty-printing of WKT, turning
 * user input into WKT, the numeric locale guard and the removal of geo records. GDAL's side of
 * each comparison comes from the oracle helpers fromEPSG, wktOf and same. Tests that change
 * process state put it back before returning, so the next test starts from the same state. That
 * state covers environment variables, a thread-local GDAL option, the global LC_NUMERIC locale,
 * scratch files and a loopback socket.
 */
#include "lti_geo_metadata_utils.h"

#include "gdal_oracle.h"
#include "georef_test_support.h"
#include "lt_locale_guard.h"
#include "lti_geotiff_metadata.h"
#include "lti_metadata_acc.h"
#include "stream_helpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <thread>

namespace Rastrel {
namespace {

using namespace GdalOracle;

// Builds a per-process scratch path under TMPDIR, or under /tmp when TMPDIR is unset. For name
// "rastrel-gdal-data-file", pid 4242 and TMPDIR unset, the result is
// "/tmp/rastrel-gdal-data-file-4242", so parallel test processes never share a file.
std::string tempPath(const char* name) {
  return std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") + "/" + name + "-" +
         std::to_string(getpid());
}

TEST(GeoServices, CheckGdalData) {
  const std::string file = tempPath("rastrel-gdal-data-file");
  // The file exists but is a regular file, so it serves both as a GDAL_DATA value that is not a
  // directory and as an existing PROJSO path.
  std::ofstream(file) << "not a directory";
  {
    const GdalDataOverride unset(nullptr);
    EXPECT_EQ(51306, LTIGeoMetadataUtils::checkGdalData());
  }
  {
    const GdalDataOverride notDirectory(file.c_str());
    EXPECT_EQ(51306, LTIGeoMetadataUtils::checkGdalData());
  }
  {
    // Any existing directory passes checkGdalData, as /tmp does here. PROJSO is checked in the
    // same scope and unset again before leaving, so later tests do not inherit it.
    const GdalDataOverride directory("/tmp");
    EXPECT_EQ(0, LTIGeoMetadataUtils::checkGdalData());
    unsetenv("PROJSO");
    EXPECT_EQ(51307, LTIGeoMetadataUtils::checkProjSO());
    setenv("PROJSO", file.c_str(), 1);
    EXPECT_EQ(0, LTIGeoMetadataUtils::checkProjSO());
    unsetenv("PROJSO");
  }
  std::remove(file.c_str());
}

TEST(GeoServices, EPSGCodeOfAWKT) {
  const std::string utm = wktOf(fromEPSG(26915));
  std::string edited = utm;
  // The first "500000" in GDAL's text is the false easting. Changing it to 500001 keeps the WKT
  // readable but no longer matching the EPSG definition, so the case expects success with code -1.
  const size_t easting = edited.find("500000");
  ASSERT_NE(std::string::npos, easting);
  edited.replace(easting, 6, "500001");
  struct Case {
    const char* what;
    std::string wkt;
    LT_STATUS status;
    lt_int32 code;
  };
  const Case cases[] = {
      {"GDAL's own", utm, 0, 26915},
      {"false easting edited", edited, 0, -1},
      {"local system", "LOCAL_CS[\"somewhere\",UNIT[\"metre\",1]]", 0, -1},
      {"not WKT", "hello", 51312, -1},
      {"WKT 2", "PROJCRS[\"x\",BASEGEOGCRS[\"y\"]]", 0, -1},
      {"bracket GDAL cannot read", "PROJCS[\"broken\",", 51312, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeded with 7 so that each case proves getEPSGCode writes -1 itself when it finds no code.
    // This holds for local and WKT 2 systems and for the two unreadable inputs that fail with
    // 51312.
    lt_int32 code = 7;
    EXPECT_EQ(c.status, LTIGeoMetadataUtils::getEPSGCode(c.wkt.c_str(), code));
    EXPECT_EQ(c.code, code);
  }
}

TEST(GeoServices, ValidateCompareExplain) {
  const std::string utm = wktOf(fromEPSG(26915));
  EXPECT_EQ(0, LTIGeoMetadataUtils::validateWKT(utm.c_str()));
  EXPECT_EQ(51312, LTIGeoMetadataUtils::validateWKT("hello"));
  EXPECT_TRUE(LTIGeoMetadataUtils::isSameWKT(utm.c_str(), utm.c_str()));
  EXPECT_FALSE(LTIGeoMetadataUtils::isSameWKT(utm.c_str(), wktOf(fromEPSG(4326)).c_str()));
  EXPECT_FALSE(LTIGeoMetadataUtils::isSameWKT(utm.c_str(), "hello"));

  // Runs with CPL_DEBUG first unset and then "OFF". On every pass, explainWKT must return 0 and
  // put the thread-local option back as it was, even for text GDAL cannot parse.
  for (const char* earlier : {static_cast<const char*>(nullptr), "OFF"}) {
    SCOPED_TRACE(earlier ? earlier : "unset");
    CPLSetThreadLocalConfigOption("CPL_DEBUG", earlier);
    for (const char* wkt : {utm.c_str(), "PROJCS[\"x\",GEOGCS[\"y\"],PROJECTION[\"No_Such_Projection\"]]", "hello"}) {
      char* explanation = nullptr;
      EXPECT_EQ(0, LTIGeoMetadataUtils::explainWKT(wkt, explanation));
      own(explanation);
      const char* now = CPLGetThreadLocalConfigOption("CPL_DEBUG", nullptr);
      if (earlier == nullptr) {
        EXPECT_EQ(nullptr, now);
      } else {
        EXPECT_STREQ(earlier, now);
      }
    }
  }
  // Clears the option so the "OFF" of the last pass does not leak into other tests.
  CPLSetThreadLocalConfigOption("CPL_DEBUG", nullptr);
}

TEST(GeoServices, UserInputNeverOpensWhatItNames) {
  char* wkt = nullptr;
  ASSERT_EQ(0, LTIGeoMetadataUtils::wktFromUserInput("EPSG:4326", wkt));
  EXPECT_TRUE(same(wkt, fromEPSG(4326)));
  own(wkt);

  // A .prj file holding a good WKT is not read.
  const std::string prj = tempPath("rastrel-user-input") + ".prj";
  std::ofstream(prj) << wktOf(fromEPSG(4326));
  // wkt still holds the address freed just above, so this expectation shows that the refusal
  // itself clears the out pointer.
  EXPECT_EQ(51304, LTIGeoMetadataUtils::wktFromUserInput(prj.c_str(), wkt));
  EXPECT_EQ(nullptr, wkt);
  std::remove(prj.c_str());

  // A URL on a loopback port that listens: refused, and nobody connects.
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  // The zeroed address leaves port 0, so bind takes any free loopback port, which getsockname then
  // reports for the URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(server, 4));
  socklen_t length = sizeof address;
  ASSERT_EQ(0, getsockname(server, reinterpret_cast<sockaddr*>(&address), &length));
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/epsg.wkt";
  EXPECT_EQ(51304, LTIGeoMetadataUtils::wktFromUserInput(url.c_str(), wkt));
  EXPECT_EQ(nullptr, wkt);
  // A non-blocking accept returns -1 at once when no connection is pending, so any fetch of the
  // URL would show up here as a client.
  fcntl(server, F_SETFL, O_NONBLOCK);
  const int client = accept(server, nullptr, nullptr);
  EXPECT_LT(client, 0) << "a connection reached the listening port";
  if (client >= 0) close(client);
  close(server);

  EXPECT_EQ(51304, LTIGeoMetadataUtils::wktFromUserInput("no such system", wkt));
}

TEST(GeoServices, NumbersKeepTheirPointsUnderACommaLocale) {
  const std::string earlier = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  std::atomic<bool> stop{false};
  std::atomic<int> pointsSeen{0};
  std::atomic<int> formatted{0};
  // This thread formats 1.5 under the global locale. Any text other than "1,5" means the global
  // LC_NUMERIC was switched while the library wrote its WKT. The loop formats at least once even
  // if stop is already set.
  std::thread other([&] {
    char text[32];
    while (!stop.load() || formatted.load() == 0) {
      std::snprintf(text, sizeof text, "%.1f", 1.5);
      if (std::string(text) != "1,5") ++pointsSeen;
      ++formatted;
    }
  });
  for (int i = 0; i < 20; ++i) {
    char* wkt = nullptr;
    ASSERT_EQ(0, LTIGeoMetadataUtils::wktFromUserInput("EPSG:26915", wkt));
    const OwnedText owned = own(wkt);
    // Both results must write 0.9996 with a point and never with a comma, whatever the process
    // locale.
    EXPECT_NE(nullptr, std::strstr(wkt, "0.9996")) << wkt;
    EXPECT_EQ(nullptr, std::strstr(wkt, "0,9996"));
    char* img = nullptr;
    EXPECT_EQ(0, LTIGeoTIFFMetadata::epsgCodeToWKT(32617, img));
    EXPECT_NE(nullptr, std::strstr(img, "0.9996"));
    std::free(img);
  }
  stop = true;
  other.join();
  EXPECT_EQ(0, pointsSeen.load()) << "another thread saw the C locale";
  EXPECT_STREQ("de_DE.UTF-8", std::setlocale(LC_NUMERIC, nullptr));
  std::setlocale(LC_NUMERIC, earlier.c_str());
}

TEST(GeoServices, LocaleGuardRefusesWhatItCannotMake) {
  LTUtilLocaleGuard guard;
  // set returns 3100 both for a locale that is not installed and for an unknown category number,
  // while "C" always exists.
  EXPECT_EQ(3100, guard.set(LC_NUMERIC, "xx_NOWHERE.UTF-8"));
  EXPECT_EQ(3100, guard.set(12345, "C"));
  EXPECT_EQ(0, guard.set(LC_NUMERIC, "C"));
  guard.restore();
  guard.restore();
}

// Prints a WKT into an empty memory stream and returns the bytes written as a string.
std::string printed(const char* wkt) {
  auto stream = memoryStream({});
  EXPECT_EQ(0, LTIGeoMetadataUtils::printWKT(wkt, *stream));
  const std::vector<uint8_t> bytes = streamBytes(*stream);
  return std::string(bytes.begin(), bytes.end());
}

TEST(GeoServices, PrintWKT) {
  struct Case {
    const char* wkt;
    std::string text;
  };
  const Case cases[] = {
      {"hello", "hello\n"},
      {"PROJCS[\"p\",GEOGCS[\"g\",DATUM[\"d\"]]]", "PROJCS[\"p\",\n  GEOGCS[\"g\",\n     DATUM[\"d\"]]]\n"},
      {"DATUM[\"d\",TOWGS84[1,2,3]]", "DATUM[\"d\",\n  TOWGS84[1,2,3]]\n"},
      {"]]A[B[", "]]A[B[\n"},
      {"", "\n"},
  };
  // Each keyword opened inside brackets starts a new line indented by 3×depth−1 spaces: GEOGCS at
  // depth 1 gets 2 spaces and DATUM at depth 2 gets 5. Numbers inside brackets stay on one line,
  // text without nested keywords is copied unchanged, and every output ends with a newline.
  for (const Case& c : cases) EXPECT_EQ(c.text, printed(c.wkt)) << c.wkt;

  // Nesting past 71 levels keeps the indent of level 71.
  std::string deep;
  for (int i = 0; i < 80; ++i) deep += "A[";
  const std::string text = printed(deep.c_str());
  // By 3×depth−1, depth 71 gives 212 spaces, and no line may reach 213 even at depth 79.
  EXPECT_NE(std::string::npos, text.find("\n" + std::string(212, ' ') + "A["));
  EXPECT_EQ(std::string::npos, text.find(std::string(213, ' ')));

  // The C-stream form writes the same bytes.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(0, LTIGeoMetadataUtils::printWKT(cases[1].wkt, file));
  std::rewind(file);
  char buffer[128] = {};
  const size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(cases[1].text, std::string(buffer, got));
}

TEST(GeoServices, RemoveGeoMetadata) {
  LTIMetadataDatabase db;
  ASSERT_EQ(0, LTIGeoTIFFMetadata::wktToMetadata(wktOf(fromEPSG(26915)).c_str(), db));
  LTIMetadataAcc acc(db);
  ASSERT_EQ(0, acc.setUint16("GEO::ProjectedCSTypeGeoKey", 26915));
  ASSERT_EQ(0, acc.setString("IMG::PROJECTION:NAME", "x"));
  ASSERT_EQ(0, acc.setFloat64("IMG::SPHEROID:RADIUS", 1.0));
  ASSERT_EQ(0, acc.setString("TEST::OTHER", "kept"));
  ASSERT_TRUE(LTIGeoTIFFMetadata::hasGeoTIFFKeys(db));
  // The key records from wktToMetadata and the GEO:: and IMG:: records all go, leaving only the
  // TEST:: record.
  ASSERT_EQ(0, LTIGeoMetadataUtils::removeGeoMetadata(db));
  ASSERT_EQ(1u, db.getIndexCount());
  EXPECT_TRUE(db.has("TEST::OTHER"));
  // getMutex hands out the same mutex that the GDAL oracle locks.
  EXPECT_EQ(&gdalMutex(), LTIGeoMetadataUtils::getMutex());
}

}  // namespace
}  // namespace Rastrel
