#pragma once
// LTMQDecoder: the MQ arithmetic decoder of the subblock bit planes.
//
// Decisions under 19 adaptive contexts; context states carry over from one
// attached plane to the next, the code registers start afresh for each. The
// registers use the byte-wise arrangement (a 32-bit C whose top half is
// compared with Qe, and a bit counter); bytes are taken without marker
// detection, a byte after 0xFF giving its top bit as a carry. Past the last
// attached byte the decoder reads fill bytes 0xFF, 0x7F, 0xFF, ... (one-bits
// only, stuffing respected), which is what a decoder meeting the terminating
// marker sees.

#include <cstddef>

#include "lt_types.h"

namespace Rastrel {

class LTMQDecoder {
 public:
  static constexpr int kNumContexts = 19;

  LTMQDecoder();
  virtual ~LTMQDecoder() = default;
  LTMQDecoder(const LTMQDecoder&) = delete;
  LTMQDecoder& operator=(const LTMQDecoder&) = delete;

  // Attaches `length` coded bytes (not owned) and sets up the registers.
  // A length of 0 reads as the one-byte plane 0xFF.
  void initDecoding(const lt_uint8* codeBytes, std::size_t length);
  // One decision (0 or 1) under `context` (0 to 18).
  inline lt_uint8 decode(lt_uint8 context);
  // Detaches the bytes; the context states stay.
  void endDecoding();

 private:
  struct State {
    lt_uint16 qe;
    lt_uint8 nmps;
    lt_uint8 nlps;
    lt_uint8 sw;
  };
  struct Context {
    lt_uint16 qe;
    lt_uint8 state;
    lt_uint8 mps;
  };
  static const State kStates[47];

  inline void byteIn();
  inline void renormalise();
  inline lt_uint8 nextByte();
  void setState(Context& cx, lt_uint8 state) {
    cx.state = state;
    cx.qe = kStates[state].qe;
  }

  lt_uint32 m_a = 0;
  lt_uint32 m_c = 0;
  lt_uint32 m_ct = 0;
  const lt_uint8* m_bytes = nullptr;
  std::size_t m_length = 0;
  std::size_t m_pos = 0;  // index of the current byte; m_length once past the end
  lt_uint8 m_byte = 0;    // the current byte (a fill byte past the end)
  Context m_contexts[kNumContexts];
};

inline lt_uint8 LTMQDecoder::nextByte() {
  if (m_pos + 1 < m_length) {
    ++m_pos;
    m_byte = m_bytes[m_pos];
  } else {
    m_pos = m_length;
    m_byte = m_byte == 0xFF ? 0x7F : 0xFF;
  }
  return m_byte;
}

inline void LTMQDecoder::byteIn() {
  if (m_byte == 0xFF) {
    m_c += static_cast<lt_uint32>(nextByte()) << 9;
    m_ct = 7;
  } else {
    m_c += static_cast<lt_uint32>(nextByte()) << 8;
    m_ct = 8;
  }
}

inline void LTMQDecoder::renormalise() {
  do {
    if (m_ct == 0) byteIn();
    m_a <<= 1;
    m_c <<= 1;
    --m_ct;
  } while (m_a < 0x8000);
}

inline lt_uint8 LTMQDecoder::decode(lt_uint8 context) {
  Context& cx = m_contexts[context];
  const lt_uint32 qe = cx.qe;
  m_a -= qe;
  lt_uint8 d;
  if ((m_c >> 16) < qe) {
    const State& st = kStates[cx.state];
    if (m_a < qe) {
      d = cx.mps;
      setState(cx, st.nmps);
    } else {
      d = static_cast<lt_uint8>(1 - cx.mps);
      if (st.sw) cx.mps = d;
      setState(cx, st.nlps);
    }
    m_a = qe;
    renormalise();
    return d;
  }
  m_c -= qe << 16;
  if (m_a & 0x8000) return cx.mps;
  const State& st = kStates[cx.state];
  if (m_a < qe) {
    d = static_cast<lt_uint8>(1 - cx.mps);
    if (st.sw) cx.mps = d;
    setState(cx, st.nlps);
  } else {
    d = cx.mps;
    setState(cx, st.nmps);
  }
  renormalise();
  return d;
}

}  // namespace Rastrel
