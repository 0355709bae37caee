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

  // The registers, byte source and context states of a decoder, as a plain
  // value: a caller decoding a whole plane works on a local copy, whose
  // registers the compiler can keep out of memory while the caller writes
  // its own arrays, and puts it back afterwards.
  struct Engine {
    inline lt_uint8 decode(lt_uint8 context);
    void init(const lt_uint8* codeBytes, std::size_t length);
    inline void byteIn();
    inline void renormalise();
    inline lt_uint8 nextByte();

    struct Context {
      lt_uint16 qe;
      lt_uint8 state;
      lt_uint8 mps;
    };
    lt_uint32 a = 0;
    lt_uint32 c = 0;
    lt_uint32 ct = 0;
    const lt_uint8* bytes = nullptr;
    std::size_t length = 0;
    std::size_t pos = 0;  // index of the current byte; length once past the end
    lt_uint8 byte = 0;    // the current byte (a fill byte past the end)
    Context contexts[kNumContexts];
  };

  LTMQDecoder();
  virtual ~LTMQDecoder() = default;
  LTMQDecoder(const LTMQDecoder&) = delete;
  LTMQDecoder& operator=(const LTMQDecoder&) = delete;

  // Attaches `length` coded bytes (not owned) and sets up the registers.
  // A length of 0 reads as the one-byte plane 0xFF.
  void initDecoding(const lt_uint8* codeBytes, std::size_t length) { m_engine.init(codeBytes, length); }
  // One decision (0 or 1) under `context` (0 to 18).
  lt_uint8 decode(lt_uint8 context) { return m_engine.decode(context); }
  // Detaches the bytes; the context states stay.
  void endDecoding();

  const Engine& getEngine() const { return m_engine; }
  void setEngine(const Engine& engine) { m_engine = engine; }

 private:
  struct State {
    lt_uint16 qe;
    lt_uint8 nmps;
    lt_uint8 nlps;
    lt_uint8 sw;
  };
  static const State kStates[47];
  static void setState(Engine::Context& cx, lt_uint8 state) {
    cx.state = state;
    cx.qe = kStates[state].qe;
  }

  Engine m_engine;
};

inline lt_uint8 LTMQDecoder::Engine::nextByte() {
  if (pos + 1 < length) {
    ++pos;
    byte = bytes[pos];
  } else {
    pos = length;
    byte = byte == 0xFF ? 0x7F : 0xFF;
  }
  return byte;
}

inline void LTMQDecoder::Engine::byteIn() {
  if (byte == 0xFF) {
    c += static_cast<lt_uint32>(nextByte()) << 9;
    ct = 7;
  } else {
    c += static_cast<lt_uint32>(nextByte()) << 8;
    ct = 8;
  }
}

inline void LTMQDecoder::Engine::renormalise() {
  do {
    if (ct == 0) byteIn();
    a <<= 1;
    c <<= 1;
    --ct;
  } while (a < 0x8000);
}

__attribute__((always_inline)) inline lt_uint8 LTMQDecoder::Engine::decode(lt_uint8 context) {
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
