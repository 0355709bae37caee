// The fixture catalogue: unique names, and each file is what its name says.

#include <gtest/gtest.h>

#include <set>

#include "mg3_test_fixtures.h"

namespace mg3test {
namespace {

TEST(Fixtures, NamesAreUniqueAndFilesDistinct) {
  std::set<std::string> names;
  std::set<Bytes> files;
  std::vector<Fixture> all = wellFormedFixtures();
  for (Fixture& f : hostileFixtures()) all.push_back(std::move(f));
  for (const Fixture& f : all) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(names.insert(f.name).second);
    EXPECT_TRUE(files.insert(f.bytes).second);
    EXPECT_FALSE(f.what.empty());
    EXPECT_EQ(fixture(f.name).bytes, f.bytes);
  }
  EXPECT_THROW(fixture("no-such-fixture"), std::out_of_range);
}

TEST(Fixtures, WellFormedFilesStartWithTheCurrentVersion) {
  for (const Fixture& f : wellFormedFixtures()) {
    SCOPED_TRACE(f.name);
    ASSERT_GE(f.bytes.size(), kVersionHeaderSize);
    EXPECT_EQ(Bytes(f.bytes.begin(), f.bytes.begin() + kVersionHeaderSize), versionHeader());
  }
}

TEST(Fixtures, HostileFilesCarryTheirOneFault) {
  const Bytes& capitals = fixture("magic-capitals").bytes;
  EXPECT_EQ(toHex(Bytes(capitals.begin(), capitals.begin() + 8)), "4D 53 49 44 03 00 1A 74");
  EXPECT_EQ(fixture("version-short").bytes.size(), 7u);
  EXPECT_EQ(fixture("type-reserved-bit").bytes[kVersionHeaderSize], 0x81);

  // The last packet (a 20-byte filler after a 50-byte header packet) has its
  // length replaced; its body is still there.
  const Bytes& minus10 = fixture("length-minus-10").bytes;
  const std::size_t lengthAt = kVersionHeaderSize + 50 + 2;
  EXPECT_EQ(toHex(Bytes(minus10.begin() + lengthAt, minus10.begin() + lengthAt + 8)),
            "FF FF FF FF FF FF FF F6");
  EXPECT_EQ(minus10.size(), lengthAt + 8 + 20);

  // The virtual header cut after byte 40: 8 + 10-byte header + 40.
  const Bytes& cutVirtual = fixture("header-virtual-cut").bytes;
  EXPECT_EQ(cutVirtual.size(), kVersionHeaderSize + 10 + kHeaderBodySize);
  EXPECT_EQ(cutVirtual[kVersionHeaderSize + 10 + 6], 0x80);  // flag bit 15

  // Plane layout and order are the planeset body's first two bytes, after
  // the header packet (50 bytes) and the planeset's 12-byte header.
  const std::size_t planesetBody = kVersionHeaderSize + 50 + 12;
  EXPECT_EQ(toHex(Bytes(fixture("planes-layout-1").bytes.begin() + planesetBody,
                        fixture("planes-layout-1").bytes.begin() + planesetBody + 2)),
            "05 01");
  EXPECT_EQ(fixture("planes-order-7").bytes[planesetBody], 7);

  const Bytes& count = fixture("metadata-count-huge").bytes;
  EXPECT_EQ(toHex(Bytes(count.end() - 12, count.end() - 8)), "FF FF FF F0");
}

}  // namespace
}  // namespace mg3test
