// Plane sources: memory models, hostile plane indexes, failed allocations
// and several clients of one source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "lti_io_stream_utils.h"
#include "mg3_alloc.h"
#include "mg3_plane_test_helpers.h"
#include "mg3_test_fixtures.h"
#include "temp_dir.h"

namespace Rastrel {
namespace {

using namespace TestSupport;
using mg3test::HeaderFields;
using mg3test::PlaneContent;

// --- Memory models -------------------------------------------------------------------------

TEST(MG3FileSimplePlaneSource, EstimatesTheExample) {
  // The geometry is chosen so that the image has exactly 100 subblocks, which the assertion pins
  // before the estimate is checked.
  const MG3ImageInfo info = imageInfo(mg3test::headerFields(320, 320, 0, 32, 3, 32));
  ASSERT_EQ(info.getTotalNumSubblocks(), 100u);
  MG3PlanesetPacket planeset(MG3PacketType(4, 0, 0, 0, 0, 1));
  planeset.setDataSize(1000000);
  // The exact estimate is pinned, so any change to the estimation formula shows up here.
  EXPECT_EQ(MG3FileSimplePlaneSource::estimateMemory(info, planeset), 1221947);
  // The largest positive 64-bit data size must clamp the estimate to the int64 maximum instead of
  // wrapping.
  planeset.setDataSize(~lt_uint64{0} >> 1);  // saturates
  EXPECT_EQ(MG3FileSimplePlaneSource::estimateMemory(info, planeset), std::numeric_limits<lt_int64>::max());
}

struct Combo {
  lt_uint8 order, layout, minor;
  // In the combos below, only order 1 with layout 2 is marked as one the partial table can serve.
  bool partialServes;
};

// A data size whose estimate is exactly `target` for the image, found by trying.
std::optional<lt_uint64> dataSizeFor(const HeaderFields& f, lt_int64 target) {
  // Inverts an approximate linear form of the estimate (a constant, plus 8 per plane, plus 3.4 per
  // data byte) to get a first guess. It then tries the 16 sizes from guess-8 to guess+7 and
  // returns the first whose estimate is exactly the target. It returns nullopt when rounding steps
  // over the target.
  const MG3ImageInfo info = imageInfo(f);
  MG3PlanesetPacket planeset(MG3PacketType(4, 0, 0, 0, 0, 1));
  const double guess = (static_cast<double>(target) - 11814 - 8.0 * static_cast<double>(info.getTotalNumPlanes())) / 3.4;
  for (lt_int64 d = static_cast<lt_int64>(guess) - 8; d < static_cast<lt_int64>(guess) + 8; ++d) {
    planeset.setDataSize(static_cast<lt_uint64>(d));
    if (MG3FileSimplePlaneSource::estimateMemory(info, planeset) == target) return static_cast<lt_uint64>(d);
  }
  return std::nullopt;
}

TEST(MG3FileSimplePlaneSource, SettlesTheMemoryModel) {
  const Combo combos[] = {{1, 2, 0, true}, {1, 2, 1, true}, {5, 2, 1, false}, {1, 0, 1, false}, {1, 3, 0, false}};
  struct Env {
    const char* value;
    lt_int32 model;  // 0: leaves the creator's model
  };
  // By these expectations, text starting with "partial" gives 3, text starting with "full" gives
  // 2, and "default" gives 4. An empty string or upper-case text leaves the creator's model.
  const Env envs[] = {{nullptr, 0}, {"partial", 3}, {"partialX", 3}, {"full", 2}, {"fullest", 2},
                      {"default", 4}, {"", 0}, {"PARTIAL", 0}};
  // Geometries whose estimates hit 2^28 - 1 and 2^28 exactly.
  std::vector<std::pair<HeaderFields, lt_uint64>> sizes[2];
  // Plane counts from 2 to 59 are tried until one geometry reaches 2^28-1 and one reaches 2^28.
  // Each slot keeps only the first geometry found, so the boundary is tested on both sides.
  for (lt_uint8 planes = 2; planes < 60 && (sizes[0].empty() || sizes[1].empty()); ++planes) {
    const HeaderFields f = mg3test::headerFields(40, 24, 1, 4, 1, planes);
    for (int above = 0; above < 2; ++above) {
      if (!sizes[above].empty()) continue;
      if (auto d = dataSizeFor(f, (lt_int64{1} << 28) - 1 + above)) sizes[above].push_back({f, *d});
    }
  }
  ASSERT_FALSE(sizes[0].empty());
  ASSERT_FALSE(sizes[1].empty());
  for (int above = 0; above < 2; ++above) {
    const auto& [f, dataSize] = sizes[above][0];
    const PlaneContent content = mg3test::randomPlaneContent(f, {3, 30, 50, 4});
    for (const Combo& c : combos) {
      mg3test::PlanesetOptions options = mg3test::planesetOptions(c.order, c.layout, c.minor);
      options.dataSize = dataSize;
      const mg3test::PlaneFile file = mg3test::planeFile(f, content, options);
      for (lt_int32 model : {2, 3, 4}) {
        for (const Env& env : envs) {
          SCOPED_TRACE("model " + std::to_string(model) + " env " + (env.value ? env.value : "(unset)") +
                       " estimate 2^28" + (above ? "" : "-1") + " order " + std::to_string(c.order) + " layout " +
                       std::to_string(c.layout) + " v0." + std::to_string(c.minor));
          // The expected model is worked out in three steps. The environment overrides the
          // creator's model. Model 4 then resolves by the estimate: 3 at 2^28, 2 at 2^28-1.
          // Finally, 3 falls back to 2 when the partial table cannot serve. For example, creator 4
          // with env unset, estimate 2^28 and order 5 layout 2 goes 4 to 3 to 2.
          lt_int32 expected = env.model != 0 ? env.model : model;
          if (expected == 4) expected = above ? 3 : 2;
          if (expected == 3 && !c.partialServes) expected = 2;
          PlaneImage image(file.bytes, model);
          ASSERT_EQ(image.container.initialize(), 0u);
          ASSERT_EQ(image.image.initialize(), 0u);
          // The settling as such, as a function of the text.
          MG3Packet* packet = nullptr;
          ASSERT_EQ(image.container.openStream(), 0u);
          ASSERT_EQ(image.container.findPacket(MG3PacketType(4, MG3_WILDCARD, MG3_WILDCARD, 0, 255, 255), packet), 0u);
          ASSERT_EQ(image.container.closeStream(), 0u);
          EXPECT_EQ(MG3FileSimplePlaneSource::chooseMemoryModel(model, env.value, *image.image.getImageInfo(),
                                                                 *dynamic_cast<MG3PlanesetPacket*>(packet)),
                    expected);
          // Only the unset case runs initialize, because initialize takes the text from the
          // process environment (as the next test shows), not from env.value.
          if (env.value == nullptr) {
            ASSERT_EQ(image.source.initialize(), 0u);
            EXPECT_EQ(image.source.getFilePlaneStore()->getMemoryModel(), expected);
            // A partial table object must be present exactly when the settled model is 3.
            EXPECT_EQ(dynamic_cast<MG3PartialMSPTable*>(image.source.getFilePlaneStore()->getMSPTable()) != nullptr,
                      expected == 3);
            lt_int64 estimate = 0;
            // Estimating through the container must reproduce the target this geometry was chosen
            // to hit.
            ASSERT_EQ(MG3FileSimplePlaneSource::estimateImageMemory(image.container, 0, estimate), 0u);
            EXPECT_EQ(estimate, (lt_int64{1} << 28) - 1 + above);
          }
        }
      }
    }
  }
}

TEST(MG3FileSimplePlaneSource, TakesTheModelFromTheEnvironmentVariable) {
  const HeaderFields f = mg3test::headerFields(40, 24, 1, 4, 1, 6);
  const mg3test::PlaneFile file = mg3test::planeFile(f, mg3test::randomPlaneContent(f), mg3test::planesetOptions(1, 2, 1));
  ::setenv("LT_MG3_MEMORY_MODEL", "partial", 1);
  PlaneImage image(file.bytes, 2);
  const LT_STATUS status = image.open();
  ::unsetenv("LT_MG3_MEMORY_MODEL");
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(image.source.getMemoryModel(), 3);
  // With the variable unset, the given default of 4 comes back unchanged.
  EXPECT_EQ(MG3FileSimplePlaneSource::getMemoryModelFromEnvironment(4), 4);
}

TEST(MG3FileSimplePlaneSource, WithoutAPlanesetGives2010AndNoStore) {
  mg3test::FileWriter file;
  // This file has only a header and no planeset packet.
  file.addHeader(0, {});
  PlaneImage image(file.bytes(), 4);
  EXPECT_EQ(image.open(), 2010u);
  EXPECT_EQ(image.source.createStoreClient(), nullptr);
  EXPECT_EQ(image.source.initialize(), 2010u);  // once only
  lt_int64 estimate = 0;
  EXPECT_EQ(MG3FileSimplePlaneSource::estimateImageMemory(image.container, 0, estimate), 2010u);
  const HeaderFields f = mg3test::headerFields(40, 24, 1, 4, 1, 6);
  // Model 1 is not one of 2, 3 or 4, so open is expected to fail with 2015.
  PlaneImage unsupported(mg3test::planeFile(f, {}, {}).bytes, 1);  // not a model: no table
  EXPECT_EQ(unsupported.open(), 2015u);
}

// --- Hostile plane indexes ---------------------------------------------------------------------

const HeaderFields kHostileFields = mg3test::headerFields(40, 24, 1, 4, 2, 5);

// Random content without coded planes in the last subband, so that the
// index ends with a skip of more than 31 planes.
PlaneContent hostileContent() {
  PlaneContent content;
  // Subband 4 is dropped entirely, so the index ends with a long skip (more than 31 planes)
  // instead of a coded plane.
  for (auto& sub : mg3test::randomPlaneContent(kHostileFields, {21, 20, 60, 6}))
    if (sub.subband != 4) content.push_back(std::move(sub));
  return content;
}

// The defaults give one block and order 5, the same as the other hostile files.
mg3test::PlaneFile hostileFile(lt_uint8 layout, lt_uint8 minor, lt_uint32 blocks = 1, lt_uint8 order = 5) {
  return mg3test::planeFile(kHostileFields, hostileContent(), mg3test::planesetOptions(order, layout, minor, blocks));
}

const mg3test::RecordPlace& firstRecord(const mg3test::PlaneFile& file, bool hasData, std::size_t size = 0) {
  // Returns the first record with the given hasData and, when size is nonzero, that byte size. It
  // throws when there is none, so a case whose file lacks such a record fails loudly instead of
  // editing the wrong bytes.
  for (const auto& r : file.layout.records)
    if (r.hasData == hasData && (size == 0 || r.size == size)) return r;
  throw std::out_of_range("no such record");
}

// The planeset packet's body made `delta` bytes longer or shorter.
Bytes resizeBody(const mg3test::PlaneFile& file, Bytes bytes, std::int64_t delta) {
  // Only the planeset's length field is rewritten, at its own width. The body bytes are left as
  // they are.
  return mg3test::setUnsigned(std::move(bytes), file.planeset.length, file.planeset.lengthWidth,
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(file.planeset.bodySize) + delta));
}

// A record replaced by another of any size, the body's length following.
Bytes replaceRecord(const mg3test::PlaneFile& file, const mg3test::RecordPlace& r, const Bytes& record) {
  // The old record is erased and the new one inserted at the same offset. The length field then
  // moves by the size difference: a 1-byte record replaced by 3 bytes makes the body 2 bytes
  // longer.
  Bytes bytes = mg3test::insertAt(mg3test::eraseAt(file.bytes, r.offset, r.size), r.offset, record);
  return resizeBody(file, std::move(bytes), static_cast<std::int64_t>(record.size()) - static_cast<std::int64_t>(r.size));
}

struct Hostile {
  std::string name;
  // The bytes are built only when the case runs, inside its trace and after the allocation seam is
  // reset.
  std::function<Bytes()> bytes;
  LT_STATUS status;
};

std::vector<Hostile> hostileCases() {
  std::vector<Hostile> cases;
  for (lt_uint8 layout : {0, 2, 3}) {
    for (lt_uint8 minor : {0, 1}) {
      const std::string tag = " layout " + std::to_string(layout) + " v0." + std::to_string(minor);
      const bool wide = minor == 1;
      // The file is shared, so each lambda copies only a pointer. Layout 3 is written with two
      // blocks, so the block cases have a second block to edit.
      const auto file = std::make_shared<mg3test::PlaneFile>(hostileFile(layout, minor, layout == 3 ? 2 : 1));
      // Sets the first one-byte skip record to zero planes.
      cases.push_back({"skip 0" + tag, [=] { return mg3test::setByte(file->bytes, firstRecord(*file, false, 1).offset, 0); },
                       2001});
      cases.push_back({"overshoot" + tag,
                       [=] {
                         const auto& last = file->layout.records.back();
                         // Replaces the last record with a skip one plane longer than the
                         // original, which runs past the image's last plane.
                         return replaceRecord(*file, last, mg3test::planeRecord(last.value + 1, false, false, wide));
                       },
                       2001});
      cases.push_back({"skip far past the end" + tag,
                       [=] {
                         const auto& last = file->layout.records.back();
                         return replaceRecord(*file, last, mg3test::planeRecord(mg3test::maxRecordValue(wide), false, false, wide));
                       },
                       2001});
      cases.push_back({"index cut mid-record" + tag,
                       [=] {
                         EXPECT_GE(file->layout.records.back().size, 2u);
                         // The body length shrinks by one and the last byte is cut off. The check
                         // ensures the last record spans at least 2 bytes, so the cut falls inside
                         // it.
                         return mg3test::cut(resizeBody(*file, file->bytes, -1), file->bytes.size() - 1);
                       },
                       2001});
      cases.push_back({"byte count beyond the body" + tag,
                       [=] {
                         // Claims more data than the body holds: 2^40 bytes in the wide form, or
                         // the largest narrow record value.
                         const std::uint64_t huge = wide ? std::uint64_t{1} << 40 : mg3test::maxRecordValue(false);
                         return replaceRecord(*file, firstRecord(*file, true), mg3test::planeRecord(huge, true, false, wide));
                       },
                       2001});
      // Setting this bit on a skip record is accepted, so the case expects status 0 and a full
      // read-back of the content.
      cases.push_back({"bypass bit on a skip" + tag,
                       [=] { return mg3test::orByte(file->bytes, firstRecord(*file, false, 1).offset, 0x40); }, 0});
      // Only layouts other than 0 have index offset fields. These are 8 bytes wide in v0.1 and 4
      // bytes in v0.0.
      if (layout != 0) {
        const int width = wide ? 8 : 4;
        cases.push_back({"L outside the body" + tag,
                         [=] { return mg3test::setUnsigned(file->bytes, file->layout.indexOffsetFields[0], width, 0x7FFFFFF0); },
                         2001});
        cases.push_back({"L before the data" + tag,
                         [=] {
                           // The value written differs by version: 0 for v0.1 and the planeset
                           // header size for v0.0. Either must be refused as lying before the
                           // data.
                           const std::uint64_t header = wide ? 0 : file->planeset.headerSize();
                           return mg3test::setUnsigned(file->bytes, file->layout.indexOffsetFields[0], width, header);
                         },
                         2001});
      }
      if (layout == 3) {
        const int width = wide ? 8 : 4;
        cases.push_back({"a block pointing back" + tag,
                         [=] {
                           // The second block's index offset names the first block's index.
                           const std::size_t field = file->layout.indexOffsetFields[1];
                           // The same header-size correction as in the case above is applied for
                           // v0.0.
                           const std::uint64_t back = file->layout.indexStarts[0] - (field - 10) +
                                                      (wide ? 0 : file->planeset.headerSize());
                           return mg3test::setUnsigned(file->bytes, field, width, back);
                         },
                         2001});
        cases.push_back({"a huge block count" + tag,
                         [=] { return mg3test::setUnsigned(file->bytes, file->layout.blockCountField, 8, std::uint64_t{1} << 40); },
                         2001});
        cases.push_back({"one block more than written" + tag,
                         [=] { return mg3test::setUnsigned(file->bytes, file->layout.blockCountField, 8, 3); }, 2001});
      }
      // Unknown layout bytes at body+1 give 2015. Order 7 in the body's first byte gives 2009.
      for (std::uint8_t bad : {1, 4, 5, 255}) {
        cases.push_back({"layout " + std::to_string(bad) + tag,
                         [=] { return mg3test::setByte(file->bytes, file->planeset.body + 1, bad); }, 2015});
      }
      cases.push_back({"order 7" + tag, [=] { return mg3test::setByte(file->bytes, file->planeset.body, 7); }, 2009});
    }
  }
  // Switches a file written with order 5 and subblock size 2 to order 1, which must give 2009.
  cases.push_back({"pipe order with subblock size 2",
                   [] {
                     const HeaderFields f = mg3test::headerFields(40, 24, 1, 2, 1, 4);
                     const auto file = mg3test::planeFile(f, mg3test::randomPlaneContent(f), mg3test::planesetOptions(5, 2, 1));
                     return mg3test::setByte(file.bytes, file.planeset.body, 1);
                   },
                   2009});
  return cases;
}

// Each case is opened under models 2 and 3. The status must match, the largest single allocation
// must stay under 1 MiB, and a client must exist exactly when the status is 0.
TEST(MG3FileSimplePlaneSource, RefusesHostileIndexesInOrder) {
  for (const Hostile& h : hostileCases()) {
    SCOPED_TRACE(h.name);
    MG3AllocSeam::reset();
    const Bytes bytes = h.bytes();
    for (lt_int32 model : {2, 3}) {
      PlaneImage image(bytes, model);
      EXPECT_EQ(image.open(), h.status);
      // Nothing the file does not justify is allocated.
      EXPECT_LT(MG3AllocSeam::largestByteRequest(), std::size_t{1} << 20);
      auto client = image.client();
      EXPECT_EQ(client != nullptr, h.status == 0);
      // Accepted cases, such as the bypass bit, must still read back the unaltered content.
      if (client) readAllAndCompare(*client, *image.image.getImageInfo(), hostileContent(), false);
    }
  }
}

TEST(MG3FileSimplePlaneSource, AnswersTheWritersPlaneFixtures) {
  // Fixtures not named here expect 0, except names starting with "planes-layout-", which expect
  // 2015.
  const std::map<std::string, LT_STATUS> expected = {
      {"planes-skip-0", 2001},          {"planes-bypass-on-skip", 0},       {"planes-overshoot", 0},
      {"planes-index-cut", 2001},       {"planes-count-beyond-body", 2001}, {"planes-count-2^32", 2001},
      {"planes-index-outside", 2001},   {"planes-block-points-back", 2001}, {"planes-block-count-huge", 2001},
      {"planes-order-7", 2009},         {"planes-pipe-subblock-2", 2009},   {"planes-split-subblock", 0},
  };
  // "planes-overshoot" ends with a coded plane, so its extra skip follows
  // the record of the image's last plane: the index has ended before it and
  // it is never read (the overshoot rows of the hostile table cover skips
  // that do run past the end).
  int seen = 0;
  for (const auto& list : {mg3test::wellFormedFixtures(), mg3test::hostileFixtures()}) {
    for (const mg3test::Fixture& f : list) {
      // rfind at position 0 is a prefix test: only fixtures named "planes-..." are run.
      if (f.name.rfind("planes-", 0) != 0) continue;
      SCOPED_TRACE(f.name + ": " + f.what);
      const auto it = expected.find(f.name);
      LT_STATUS want = 0;
      if (it != expected.end()) {
        want = it->second;
      } else if (f.name.rfind("planes-layout-", 0) == 0) {
        want = 2015;  // an unknown layout
      }
      for (lt_int32 model : {2, 3, 4}) {
        PlaneImage image(f.bytes, model);
        EXPECT_EQ(image.open(), want);
        if (want == 0) {
          auto client = image.client();
          ASSERT_TRUE(client);
          MG3PlaneData planes[64];
          // The plane buffer holds 64 entries, so more entries than that would overflow it.
          ASSERT_LE(client->getNumPlaneEntries(), 64u);
          const MG3ImageInfo& info = *image.image.getImageInfo();
          for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
            for (lt_uint32 j = 0; j < info.getNumSubblocks(s) && j < 4096; ++j)
              EXPECT_EQ(client->readPlaneData(static_cast<lt_uint8>(s), j, planes), 0u);
        }
      }
      ++seen;
    }
  }
  // Requiring more than 20 fixtures catches fixture lists that have silently shrunk.
  EXPECT_GT(seen, 20);
}

TEST(MG3FileSimplePlaneSource, ReadsTheFirstBlockOfASubblockSplitOverTwo) {
  PlaneContent content = hostileContent();
  mg3test::PlanesetOptions options = mg3test::planesetOptions(5, 3, 1, 2);
  // Planes with even index go to block 0 and odd ones to block 1, so subblocks with both kinds are
  // split over the two blocks.
  options.blockOf = [](const mg3test::CodedSubblock&, const mg3test::CodedPlane& p) { return p.index % 2; };
  const mg3test::PlaneFile file = mg3test::planeFile(kHostileFields, content, options);
  // Only the subblock's first block is expected to be read. If it has any even-indexed plane, only
  // its even planes are kept. Otherwise the subblock lives only in block 1 and all its planes are
  // kept. Planes {1,2,3} keep {2}; planes {1,3} keep both.
  PlaneContent expected;
  for (const auto& sub : content) {
    mg3test::CodedSubblock kept{sub.subband, sub.subblock, {}};
    bool even = false;
    for (const auto& p : sub.planes) even = even || p.index % 2 == 0;
    for (const auto& p : sub.planes)
      if ((p.index % 2 == 0) == even) kept.planes.push_back(p);
    expected.push_back(kept);
  }
  PlaneImage image(file.bytes, 2);
  ASSERT_EQ(image.open(), 0u);
  readAllAndCompare(*image.client(), *image.image.getImageInfo(), expected, false);
}

TEST(MG3FileSimplePlaneSource, OpensAHugeSubbandWithOneCodedSubblockInSmallMemory) {
  // A huge subband with a single coded subblock, 123456. The table's memory and the largest
  // allocation must both stay under 1 MiB, despite the subblock count.
  const HeaderFields f = mg3test::headerFields(65535, 65535, 0, 1, 1, 2);
  const PlaneContent content = {{0, 123456, {{1, {0x12, 0x34}, true, 0}}}};
  for (lt_uint8 layout : {0, 2}) {
    for (lt_uint8 minor : {0, 1}) {
      SCOPED_TRACE("layout " + std::to_string(layout) + " v0." + std::to_string(minor));
      MG3AllocSeam::reset();
      const mg3test::PlaneFile file = mg3test::planeFile(f, content, mg3test::planesetOptions(5, layout, minor));
      PlaneImage image(file.bytes, 4);
      ASSERT_EQ(image.open(), 0u);
      EXPECT_LT(image.source.getFilePlaneStore()->getMSPTable()->getMemoryUsage(), lt_uint64{1} << 20);
      EXPECT_LT(MG3AllocSeam::largestByteRequest(), std::size_t{1} << 20);
      auto client = image.client();
      MG3PlaneData planes[2];
      ASSERT_EQ(client->readPlaneData(0, 123456, planes), 0u);
      EXPECT_EQ(planesText(planes, 2, false), "1 2 b 12 34\n");
      // A far subblock with no coded planes reads successfully and comes back empty.
      ASSERT_EQ(client->readPlaneData(0, 4294836224u, planes), 0u);
      EXPECT_FALSE(planes[1].hasData());
      EXPECT_TRUE(client->hasPlaneData(0, 0, 0xFFFFFFFFu));
      EXPECT_FALSE(client->hasPlaneData(0, 123457, 200000));
    }
  }
}

// Loads the planeset packet, so that only the plane source's own
// allocations are left.
void loadPlaneset(PlaneImage& image) {
  MG3Packet* packet = nullptr;
  ASSERT_EQ(image.container.openStream(), 0u);
  ASSERT_EQ(image.container.findPacket(MG3PacketType(4, MG3_WILDCARD, MG3_WILDCARD, 0, 255, 255), packet), 0u);
  ASSERT_EQ(image.container.closeStream(), 0u);
}

// A normal initialize is counted first. Then each allocation in turn is made to fail, which must
// give 2012 or 2004 and no client. Finally, after a successful open, failing every allocation must
// make createStoreClient return null.
TEST(MG3FileSimplePlaneSource, FailedAllocationsGive2012AndLeakNothing) {
  for (lt_uint8 layout : {0, 2}) {
    for (lt_int32 model : {2, 3}) {
      const mg3test::PlaneFile file = hostileFile(layout, 1, 1, 1);
      lt_uint32 allocations = 0;
      {
        PlaneImage image(file.bytes, model);
        ASSERT_EQ(image.container.initialize(), 0u);
        ASSERT_EQ(image.image.initialize(), 0u);
        loadPlaneset(image);
        MG3AllocSeam::reset();
        ASSERT_EQ(image.source.initialize(), 0u);
        allocations = MG3AllocSeam::count();
      }
      // More than 3 allocations are required, so the loop exercises several failure points.
      ASSERT_GT(allocations, 3u);
      for (lt_uint32 n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
        PlaneImage image(file.bytes, model);
        ASSERT_EQ(image.container.initialize(), 0u);
        ASSERT_EQ(image.image.initialize(), 0u);
        loadPlaneset(image);
        MG3AllocSeam::reset();
        MG3AllocSeam::failNth(n);
        const LT_STATUS status = image.source.initialize();
        // The seam is reset straight after initialize, so teardown and the checks below are not
        // failed too.
        MG3AllocSeam::reset();
        EXPECT_TRUE(status == 2012 || status == 2004) << status;
        EXPECT_EQ(image.source.createStoreClient(), nullptr);
      }
      PlaneImage image(file.bytes, model);
      ASSERT_EQ(image.open(), 0u);
      MG3AllocSeam::failAll(true);
      EXPECT_EQ(image.source.createStoreClient(), nullptr);
      MG3AllocSeam::reset();
    }
  }
}

// --- Clients ---------------------------------------------------------------------------------------

TEST(MG3FilePlaneStoreClient, TwoClientsOfOneSourceReadTheirOwnPlanes) {
  const HeaderFields f = mg3test::headerFields(150, 90, 3, 8, 2, 6);
  const PlaneContent content = mg3test::randomPlaneContent(f, {9, 20, 60, 10});
  for (lt_int32 model : {2, 3}) {
    // Two clients read the same source: a walks forward and b backward. Each result is compared
    // with the truth, so interleaved reads must not disturb each other's state.
    const mg3test::PlaneFile file = mg3test::planeFile(f, content, mg3test::planesetOptions(1, 2, 1));
    // Alternating on one thread, each client on the other's heels.
    PlaneImage image(file.bytes, model);
    ASSERT_EQ(image.open(), 0u);
    auto a = image.client();
    auto b = image.client();
    const MG3ImageInfo& info = *image.image.getImageInfo();
    std::map<std::pair<lt_uint32, lt_uint64>, const mg3test::CodedSubblock*> truth;
    for (const auto& sub : file.layout.truth) truth[{sub.subband, sub.subblock}] = &sub;
    MG3PlaneData pa[12];
    MG3PlaneData pb[12];
    for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s) {
      const lt_uint32 n = info.getNumSubblocks(s);
      for (lt_uint32 j = 0; j < n; ++j) {
        const lt_uint32 k = n - 1 - j;  // b walks the other way
        ASSERT_EQ(a->readPlaneData(static_cast<lt_uint8>(s), j, pa), 0u);
        ASSERT_EQ(b->readPlaneData(static_cast<lt_uint8>(s), k, pb), 0u);
        const auto ta = truth.find({s, j});
        const auto tb = truth.find({s, k});
        EXPECT_EQ(planesText(pa, 12, false), truthText(ta == truth.end() ? nullptr : ta->second, false));
        EXPECT_EQ(planesText(pb, 12, false), truthText(tb == truth.end() ? nullptr : tb->second, false));
      }
    }
    // On two threads over a file.
    TempDir dir;
    const std::string path = dir.file("planes.sid");
    mg3test::writeFile(path, file.bytes);
    std::unique_ptr<LTIOStreamInf> stream(LTIOStreamUtils::openReadOnlyFileStream(path.c_str()));
    ASSERT_TRUE(stream);
    stream->close();
    MG3FileSimpleContainer container(stream.get(), 0);
    ASSERT_EQ(container.initialize(), 0u);
    MG3FileSimpleImageSource source(&container, 0);
    ASSERT_EQ(source.initialize(), 0u);
    MG3FileSimplePlaneSource planes(&source, model);
    ASSERT_EQ(planes.initialize(), 0u);
    std::string results[2];
    std::unique_ptr<MG3PlaneStoreClient> clients[2] = {std::unique_ptr<MG3PlaneStoreClient>(planes.createStoreClient()),
                                                       std::unique_ptr<MG3PlaneStoreClient>(planes.createStoreClient())};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
      // Each thread makes three rounds but records only the first. A failure is appended in every
      // round, so a late failure still shows.
      threads[t] = std::thread([&, t] {
        MG3PlaneData buffer[12];
        for (int round = 0; round < 3; ++round)
          for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
            for (lt_uint32 j = 0; j < info.getNumSubblocks(s); ++j) {
              const lt_uint32 sub = t == 0 ? j : info.getNumSubblocks(s) - 1 - j;
              if (clients[t]->readPlaneData(static_cast<lt_uint8>(s), sub, buffer) != 0) results[t] += "failed\n";
              if (round == 0) results[t] += std::to_string(s) + ":" + std::to_string(sub) + "\n" + planesText(buffer, 12, false);
            }
      });
    }
    // Both threads are joined before their results are read.
    for (auto& thread : threads) thread.join();
    std::string expected[2];
    for (int t = 0; t < 2; ++t)
      for (lt_uint32 s = 0; s < info.getNumSubbands(); ++s)
        for (lt_uint32 j = 0; j < info.getNumSubblocks(s); ++j) {
          const lt_uint32 sub = t == 0 ? j : info.getNumSubblocks(s) - 1 - j;
          const auto it = truth.find({s, sub});
          expected[t] += std::to_string(s) + ":" + std::to_string(sub) + "\n" +
                         truthText(it == truth.end() ? nullptr : it->second, false);
        }
    EXPECT_EQ(results[0], expected[0]);
    EXPECT_EQ(results[1], expected[1]);
  }
}

}  // namespace
}  // namespace Rastrel
