// The MQ encoder against the coder's published test sequence, and random
// round trips through a plain decoder written in the tests.

#include <gtest/gtest.h>

#include <random>

#include "mg3_enc_mq.h"
#include "mg3_test_writer.h"
#include "reference_mq_decoder.h"

namespace mg3test {
namespace {

const MqBytes kDecisions = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                            0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                            0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
// The published code bytes; the published sequence goes on with the
// terminating marker FF AC, which this coder's flush does not write.
const MqBytes kCode = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20,
                       0x00, 0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF,
                       0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF};

int bitOf(const MqBytes& bytes, std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

TEST(MqEncoder, PublishedTestSequence) {
  MqEncoder mq;
  for (std::size_t i = 0; i < kDecisions.size() * 8; ++i) mq.encode(bitOf(kDecisions, i), 1);
  EXPECT_EQ(toHex(mq.finish()), toHex(kCode));
}

TEST(MqEncoder, PublishedSequenceDecodesBack) {
  for (const bool withMarker : {false, true}) {
    MqBytes code = kCode;
    if (withMarker) code.insert(code.end(), {0xFF, 0xAC});
    ReferenceMqDecoder decoder;
    decoder.begin(code);
    for (std::size_t i = 0; i < kDecisions.size() * 8; ++i) {
      ASSERT_EQ(decoder.decode(1), bitOf(kDecisions, i)) << "decision " << i;
    }
  }
}

TEST(MqEncoder, InitialContextStates) {
  const MqEncoder mq;
  EXPECT_EQ(mq.state(0), 4);
  for (int c = 1; c <= 16; ++c) EXPECT_EQ(mq.state(c), 0);
  EXPECT_EQ(mq.state(17), 3);
  EXPECT_EQ(mq.state(18), 46);
  for (int c = 0; c < kMqContextCount; ++c) EXPECT_EQ(mq.mps(c), 0);
  EXPECT_EQ(mqStateTable()[0].qe, 0x5601);
  EXPECT_EQ(mqStateTable()[46].qe, 0x5601);
}

TEST(MqEncoder, EmptySegmentFlushesToFillBytes) {
  MqEncoder mq;
  EXPECT_EQ(toHex(mq.finish()), "FF 7F");
}

// Several segments sharing contexts, every context, skewed and even
// decision mixes; each segment decodes back, the decoder carrying the
// contexts the same way. Counts the 0xFF bytes to be sure carries and
// stuffing were exercised.
TEST(MqEncoder, RandomSegmentsRoundTrip) {
  std::mt19937 rng(7);
  std::size_t ffBytes = 0;
  for (int trial = 0; trial < 40; ++trial) {
    MqEncoder mq;
    ReferenceMqDecoder decoder;
    const int segments = 1 + static_cast<int>(rng() % 5);
    for (int s = 0; s < segments; ++s) {
      const std::size_t count = rng() % 3000;
      const unsigned skew = rng() % 100;  // percent of ones
      std::vector<std::pair<int, int>> decisions;
      mq.begin();
      for (std::size_t i = 0; i < count; ++i) {
        const int bit = rng() % 100 < skew ? 1 : 0;
        const int context = static_cast<int>(rng() % kMqContextCount);
        decisions.emplace_back(bit, context);
        mq.encode(bit, context);
      }
      const MqBytes code = mq.finish();
      ASSERT_FALSE(code.empty());
      ASSERT_NE(code.back(), 0xFF);
      for (std::size_t i = 0; i + 1 < code.size(); ++i) {
        if (code[i] == 0xFF) {
          ++ffBytes;
          ASSERT_LT(code[i + 1], 0x90) << "a byte after 0xFF keeps its top bit clear";
        }
      }
      decoder.begin(code);
      for (std::size_t i = 0; i < decisions.size(); ++i) {
        ASSERT_EQ(decoder.decode(decisions[i].second), decisions[i].first)
            << "trial " << trial << " segment " << s << " decision " << i;
      }
    }
  }
  EXPECT_GT(ffBytes, 10u);
}

// Dropping trailing 0xFF 0x7F pairs changes no decision; an empty segment
// trims to nothing or to the one byte asked for.
TEST(MqEncoder, TrimmedSegmentsDecodeTheSame) {
  EXPECT_EQ(toHex(trimmedForFill({0xFF, 0x7F}, 0)), "");
  EXPECT_EQ(toHex(trimmedForFill({0xFF, 0x7F}, 1)), "FF 7F");
  EXPECT_EQ(toHex(trimmedForFill({0x12, 0xFF, 0x7F, 0xFF, 0x7F}, 1)), "12");
  EXPECT_EQ(toHex(trimmedForFill({0x12, 0xFF, 0x7F, 0x7F}, 0)), "12 FF 7F 7F");
  std::mt19937 rng(21);
  std::size_t trimmed = 0;
  for (int trial = 0; trial < 400; ++trial) {
    MqEncoder mq;
    std::vector<std::pair<int, int>> decisions;
    const std::size_t count = rng() % 40;
    for (std::size_t i = 0; i < count; ++i) {
      decisions.emplace_back(rng() % 7 == 0 ? 1 : 0, static_cast<int>(rng() % 3));
      mq.encode(decisions.back().first, decisions.back().second);
    }
    const MqBytes full = mq.finish();
    const MqBytes shortened = trimmedForFill(full, 0);
    trimmed += full.size() - shortened.size();
    ReferenceMqDecoder decoder;
    decoder.begin(shortened);
    for (std::size_t i = 0; i < decisions.size(); ++i) {
      ASSERT_EQ(decoder.decode(decisions[i].second), decisions[i].first) << trial << "/" << i;
    }
  }
  EXPECT_GT(trimmed, 0u);
}

}  // namespace
}  // namespace mg3test
