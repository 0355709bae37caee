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

  struct Context {
    lt_uint16 qe;
    lt_uint8 state;
    lt_uint8 mps;
  };

  // The code registers and byte source of a decoder, as a plain value apart
  // from the context states: a caller decoding a whole plane works on a
  // local copy, which the compiler keeps in machine registers, and puts it
  // back afterwards.
  struct Engine {
    inline lt_uint8 decode(Context* contexts, lt_uint8 context);
    void init(const lt_uint8* codeBytes, std::size_t length);
    inline void byteIn();
    inline void renormalise();
    inline lt_uint8 nextByte();

    lt_uint32 a = 0;
    lt_uint32 c = 0;
    lt_uint32 ct = 0;
    const lt_uint8* next = nullptr;  // the byte after the current one
    const lt_uint8* end = nullptr;   // past the last attached byte
    lt_uint8 byte = 0;               // the current byte (a fill byte past the end)
  };

  LTMQDecoder();
  virtual ~LTMQDecoder() = default;
  LTMQDecoder(const LTMQDecoder&) = delete;
  LTMQDecoder& operator=(const LTMQDecoder&) = delete;

  // Attaches `length` coded bytes (not owned) and sets up the registers.
  // A length of 0 reads as the one-byte plane 0xFF.
  void initDecoding(const lt_uint8* codeBytes, std::size_t length) { m_engine.init(codeBytes, length); }
  // One decision (0 or 1) under `context` (0 to 18).
  lt_uint8 decode(lt_uint8 context) { return m_engine.decode(m_contexts, context); }
  // Detaches the bytes; the context states stay.
  void endDecoding();

  const Engine& getEngine() const { return m_engine; }
  void setEngine(const Engine& engine) { m_engine = engine; }
  Context* contexts() { return m_contexts; }

 private:
  struct State {
    lt_uint16 qe;
    lt_uint8 nmps;
    lt_uint8 nlps;
    lt_uint8 sw;
  };
  static const State kStates[47];
  static void setState(Context& cx, lt_uint8 state) {
    cx.state = state;
    cx.qe = kStates[state].qe;
  }

  Engine m_engine;
  Context m_contexts[kNumContexts];
};

// The next byte; past the end a fill byte: 0x7F after 0xFF, else 0xFF.
__attribute__((always_inline)) inline lt_uint8 LTMQDecoder::Engine::nextByte() {
  if (next < end)
    byte = *next++;
  else
    byte = byte == 0xFF ? 0x7F : 0xFF;
  return byte;
}

__attribute__((always_inline)) inline void LTMQDecoder::Engine::byteIn() {
  if (byte == 0xFF) {
    c += static_cast<lt_uint32>(nextByte()) << 9;
    ct = 7;
  } else {
    c += static_cast<lt_uint32>(nextByte()) << 8;
    ct = 8;
  }
}

// Shifts A and C left until A reaches 0x8000, all the bits a byte still
// holds at once, taking the next byte whenever the counter runs out.
__attribute__((always_inline)) inline void LTMQDecoder::Engine::renormalise() {
  lt_uint32 shift = static_cast<lt_uint32>(__builtin_clz(a)) - 16;  // 0 < a < 0x8000
  while (shift > ct) {
    a <<= ct;
    c <<= ct;
    shift -= ct;
    byteIn();
  }
  a <<= shift;
  c <<= shift;
  ct -= shift;
}

// The MQ decision with its exchanges (the lower sub-interval, and an MPS
// that leaves A below 0x8000).
__attribute__((always_inline)) inline lt_uint8 LTMQDecoder::Engine::decode(Context* contexts, lt_uint8 context) {
  Context& cx = contexts[context];
  const lt_uint32 qe = cx.qe;
  a -= qe;
  lt_uint8 d;
  if ((c >> 16) < qe) {
    const State& st = kStates[cx.state];
    if (a < qe) {
      d = cx.mps;
      setState(cx, st.nmps);
    } else {
      d = static_cast<lt_uint8>(1 - cx.mps);
      if (st.sw) cx.mps = d;
      setState(cx, st.nlps);
    }
    a = qe;
    renormalise();
    return d;
  }
  c -= qe << 16;
  if (a & 0x8000) return cx.mps;
  const State& st = kStates[cx.state];
  if (a < qe) {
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
