/*
 * Builds the constant context words that the inline decision reads, sets each context's starting
 * state and starts the code registers for a plane. kWords is derived at compile time from kStates,
 * with two words per probability state, one for each more probable symbol. A decision finds its
 * successor words there through the indices held in its current word.
 */
#include "lt_mq_decoder.h"

#include <array>

namespace Rastrel {

namespace {

// The probability estimation table of the MQ coder: Qe, next state after an
// MPS, next state after an LPS, and whether an LPS exchanges the MPS.
struct State {
  lt_uint16 qe;
  lt_uint8 nmps;
  lt_uint8 nlps;
  // Where this is set, the row macro stores 1 - m as the LPS successor's symbol, so an LPS
  // exchanges the MPS.
  lt_uint8 sw;
};

constexpr State kStates[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

constexpr lt_uint32 stateIndex(lt_uint32 state, lt_uint32 mps) { return state * 2 + mps; }

}  // namespace

// Each row packs as Context describes. For example, state 0 with MPS 0 (nmps 1, nlps 1, exchange
// set) gives 2 in bits 0-7, stateIndex(1, 1) = 3 in bits 8-15, 0x5601 in bits 16-30 and 0 in bit
// 31.
const LTMQDecoder::Context LTMQDecoder::kWords[94] = {
#define RASTREL_MQ_ROW(s, m)                                                                               \
  (stateIndex(kStates[s].nmps, m) | stateIndex(kStates[s].nlps, kStates[s].sw ? 1 - m : m) << 8 |           \
   lt_uint32{kStates[s].qe} << 16 | lt_uint32{m} << 31)
#define RASTREL_MQ_STATE(s) RASTREL_MQ_ROW(s, 0), RASTREL_MQ_ROW(s, 1)
    RASTREL_MQ_STATE(0),  RASTREL_MQ_STATE(1),  RASTREL_MQ_STATE(2),  RASTREL_MQ_STATE(3),  RASTREL_MQ_STATE(4),
    RASTREL_MQ_STATE(5),  RASTREL_MQ_STATE(6),  RASTREL_MQ_STATE(7),  RASTREL_MQ_STATE(8),  RASTREL_MQ_STATE(9),
    RASTREL_MQ_STATE(10), RASTREL_MQ_STATE(11), RASTREL_MQ_STATE(12), RASTREL_MQ_STATE(13), RASTREL_MQ_STATE(14),
    RASTREL_MQ_STATE(15), RASTREL_MQ_STATE(16), RASTREL_MQ_STATE(17), RASTREL_MQ_STATE(18), RASTREL_MQ_STATE(19),
    RASTREL_MQ_STATE(20), RASTREL_MQ_STATE(21), RASTREL_MQ_STATE(22), RASTREL_MQ_STATE(23), RASTREL_MQ_STATE(24),
    RASTREL_MQ_STATE(25), RASTREL_MQ_STATE(26), RASTREL_MQ_STATE(27), RASTREL_MQ_STATE(28), RASTREL_MQ_STATE(29),
    RASTREL_MQ_STATE(30), RASTREL_MQ_STATE(31), RASTREL_MQ_STATE(32), RASTREL_MQ_STATE(33), RASTREL_MQ_STATE(34),
    RASTREL_MQ_STATE(35), RASTREL_MQ_STATE(36), RASTREL_MQ_STATE(37), RASTREL_MQ_STATE(38), RASTREL_MQ_STATE(39),
    RASTREL_MQ_STATE(40), RASTREL_MQ_STATE(41), RASTREL_MQ_STATE(42), RASTREL_MQ_STATE(43), RASTREL_MQ_STATE(44),
    RASTREL_MQ_STATE(45), RASTREL_MQ_STATE(46),
#undef RASTREL_MQ_STATE
#undef RASTREL_MQ_ROW
};

LTMQDecoder::LTMQDecoder() {
  // Every context first takes state 0 with MPS 0. Contexts 0, 17 and 18 are then moved to states
  // 4, 3 and 46, so the overrides must come after the loop.
  for (Context& cx : m_contexts) cx = kWords[stateIndex(0, 0)];
  m_contexts[0] = kWords[stateIndex(4, 0)];
  m_contexts[17] = kWords[stateIndex(3, 0)];
  m_contexts[18] = kWords[stateIndex(46, 0)];
}

void LTMQDecoder::Engine::init(const lt_uint8* codeBytes, std::size_t count) {
  static const lt_uint8 kEmptyPlane = 0xFF;
  // A missing or empty plane reads as the one-byte plane 0xFF, so the first byte read below always
  // exists.
  if (codeBytes == nullptr || count == 0) {
    codeBytes = &kEmptyPlane;
    count = 1;
  }
  next = codeBytes + 1;
  end = codeBytes + count;
  byte = codeBytes[0];
  // The first byte fills bits 48-55, the low half of the compared bits, and fill appends later
  // bytes below it.
  c = static_cast<lt_uint64>(byte) << 48;
  ct = 0;
  fill();
  // The start-up shift by seven comes out of the look-ahead, so ct counts it off.
  c <<= 7;
  ct -= 7;
  // A = 0x8000, held in bits 16-31.
  a = 0x80000000u;
}

void LTMQDecoder::endDecoding() {
  // With both pointers null, next < end is false, so any further read gives only fill bytes until
  // init attaches new bytes.
  m_engine.next = nullptr;
  m_engine.end = nullptr;
}

}  // namespace Rastrel
