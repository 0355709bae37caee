// The MQ decoder against the coder's published test sequence, against an
// MQ encoder written from the coder's standard procedures, and on planes of
// one byte or none.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lt_mq_decoder.h"
#include "mg3_test_mq_encoder.h"

namespace Rastrel {
namespace {

using Bytes = std::vector<lt_uint8>;

const Bytes kCoded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D,
                      0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF};
const Bytes kDecisions = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                          0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                          0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};

Bytes decodePacked(const Bytes& coded, std::size_t decisions, lt_uint8 context) {
  LTMQDecoder mq;
  mq.initDecoding(coded.data(), coded.size());
  Bytes packed(decisions / 8, 0);
  for (std::size_t i = 0; i < decisions; ++i)
    packed[i / 8] = static_cast<lt_uint8>(packed[i / 8] | (mq.decode(context) << (7 - i % 8)));
  mq.endDecoding();
  return packed;
}

TEST(MQDecoder, PublishedSequenceWithAndWithoutMarker) {
  EXPECT_EQ(decodePacked(kCoded, 256, 1), kDecisions);
  Bytes marked = kCoded;
  marked.push_back(0xFF);
  marked.push_back(0xAC);
  EXPECT_EQ(decodePacked(marked, 256, 1), kDecisions);
}

TEST(MQDecoder, TestEncoderReproducesThePublishedSequence) {
  mg3test::TestMQEncoder enc;
  enc.begin();
  for (std::size_t i = 0; i < 256; ++i) enc.encode((kDecisions[i / 8] >> (7 - i % 8)) & 1, 1);
  const Bytes out = enc.finish();
  ASSERT_GE(out.size(), kCoded.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kCoded.size())), kCoded);
}

// Short planes read as if followed by the fill bytes 0xFF, 0x7F, 0xFF, ...
// (0x7F first after a final 0xFF); an empty plane reads as the plane 0xFF.
TEST(MQDecoder, ShortPlanesReadFillBytes) {
  const struct {
    Bytes plane;
    Bytes spelledOut;
  } cases[] = {
      {{0x12}, {0x12, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF}},
      {{0xFF}, {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
      {{0x84, 0xFF}, {0x84, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF}},
      {{}, {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    for (lt_uint8 context : {0, 1, 9, 17}) {
      EXPECT_EQ(decodePacked(c.plane, 64, context), decodePacked(c.spelledOut, 64, context))
          << "plane of " << c.plane.size() << " bytes, context " << int(context);
    }
  }
}

// Random decisions over all contexts, several planes sharing the contexts of
// one decoder, skewed so that long MPS runs, LPS exchanges and carries into
// 0xFF bytes all occur; decisions asked beyond each plane's end match too.
TEST(MQDecoder, RoundTripsThroughTheTestEncoder) {
  std::mt19937 rng(7);
  bool sawFF = false;
  for (int trial = 0; trial < 40; ++trial) {
    mg3test::TestMQEncoder enc;
    LTMQDecoder dec;
    const int planes = 1 + trial % 4;
    for (int p = 0; p < planes; ++p) {
      const int n = static_cast<int>(rng() % 3000);
      const unsigned skew = 1 + rng() % 60;
      std::vector<int> ds(static_cast<std::size_t>(n)), cs(static_cast<std::size_t>(n));
      enc.begin();
      for (int i = 0; i < n; ++i) {
        cs[i] = static_cast<int>(rng() % LTMQDecoder::kNumContexts);
        ds[i] = (rng() % skew == 0) ? 1 : 0;
        if (cs[i] % 3 == 0) ds[i] = 1 - ds[i];
        enc.encode(ds[i], cs[i]);
      }
      const Bytes bytes = enc.finish();
      for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sawFF = sawFF || bytes[i] == 0xFF;
      dec.initDecoding(bytes.data(), bytes.size());
      for (int i = 0; i < n; ++i) ASSERT_EQ(dec.decode(static_cast<lt_uint8>(cs[i])), ds[i]) << trial << "/" << i;
      dec.endDecoding();
    }
  }
  EXPECT_TRUE(sawFF);
}

}  // namespace
}  // namespace Rastrel
