// Test encoder, arithmetic coder: the MQ coder's encoding procedures
// (initialisation, coding of one decision, renormalisation, byte output with
// carry and bit stuffing, and the flush that ends a coded segment), with 19
// adaptive contexts whose initial states are those of the generation-3 plane
// coding.
//
// Written for the test encoder only; it shares nothing with the decoder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mg3test {

using MqBytes = std::vector<std::uint8_t>;

// One row of the probability estimation table.
struct MqState {
  std::uint16_t qe;
  std::uint8_t nextMps;
  std::uint8_t nextLps;
  bool switchMps;
};

inline constexpr int kMqStateCount = 47;
inline constexpr int kMqContextCount = 19;

// The probability estimation table, 47 rows.
const std::array<MqState, kMqStateCount>& mqStateTable();

class MqEncoder {
 public:
  // Every context in its initial state: context 0 state 4, 1 to 16 state 0,
  // 17 state 3, 18 state 46, all with the more probable symbol 0.
  MqEncoder();

  // Starts a new coded segment: fresh registers, contexts as they are.
  void begin();
  // Codes decision `bit` (0 or 1) under `context` (0 to 18).
  void encode(int bit, int context);
  // Ends the segment (the coder's flush, a final 0xFF dropped) and returns
  // its bytes. The contexts keep their states for the next segment.
  MqBytes finish();

  // Context inspection and set-up, for tests.
  int state(int context) const { return m_state.at(static_cast<std::size_t>(context)); }
  int mps(int context) const { return m_mps.at(static_cast<std::size_t>(context)); }
  void setContext(int context, int state, int mps);

 private:
  void codeMps(int context);
  void codeLps(int context);
  void renormalise();
  void byteOut();
  void emit(std::uint32_t value);

  std::uint32_t m_a = 0x8000;
  std::uint32_t m_c = 0;
  int m_ct = 12;
  MqBytes m_out;  // bytes of the segment so far; the last one may still take a carry
  std::array<std::uint8_t, kMqContextCount> m_state{};
  std::array<std::uint8_t, kMqContextCount> m_mps{};
};

// A decoder that reads past the end of a segment sees 0xFF, 0x7F, 0xFF, ...
// (after a last byte other than 0xFF). Trailing 0xFF 0x7F pairs can
// therefore be dropped without changing a decision; this drops them while at
// least `minimum` bytes remain (0 allows an empty segment).
MqBytes trimmedForFill(MqBytes bytes, std::size_t minimum = 1);

}  // namespace mg3test
