#pragma once
// LTMQDecoder: the MQ arithmetic decoder of the subblock bit planes.
//
// Decisions under 19 adaptive contexts; context states carry over from one
// attached plane to the next, the code registers start afresh for each. The
// registers use the byte-wise arrangement; bytes are taken without marker
// detection, a byte after 0xFF giving its top bit as a carry. Past the last
// attached byte the decoder reads fill bytes 0xFF, 0x7F, 0xFF, ... (one-bits
// only, stuffing respected), which is what a decoder meeting the terminating
// marker sees.
//
// A decision is computed without branching on its outcome: on lossless
// content most decisions are close to even odds, where a branch per
// decision would be mispredicted about half the time. The code register is
// 64 bits wide (the 16 bits compared with A at the top, up to 48 bits of
// look-ahead below), so bytes are taken a few at a time, four at once where
// none is 0xFF.

#include <cstddef>
#include <cstring>

#include "lt_types.h"

namespace Rastrel {

class LTMQDecoder {
 public:
  static constexpr int kNumContexts = 19;

  // A context's state as the word the decision needs: the states after an
  // MPS and after an LPS (the MPS exchanged where the table says so) in bits
  // 0-7 and 8-15, each as twice the probability state plus its more probable
  // symbol; Qe in bits 16-30 and the more probable symbol in bit 31. Holding
  // Qe itself spares a decision one table lookup on its way to the
  // comparison.
  using Context = lt_uint32;

  // The code registers and byte source of a decoder, as a plain value apart
  // from the context states: a caller decoding a whole plane works on a
  // local copy, which the compiler keeps in machine registers, and puts it
  // back afterwards.
  struct Engine {
    inline lt_uint32 decode(Context* contexts, lt_uint8 context);
    void init(const lt_uint8* codeBytes, std::size_t length);
    inline void fill();
    inline lt_uint32 split(lt_uint32 qe, lt_uint32& newA);
    inline lt_uint8 nextByte();

    lt_uint64 c = 0;   // bits 48-63 compared with A; look-ahead bits below
    lt_uint32 a = 0;   // A in bits 16-31, so that renormalising shifts by its leading zeros
    lt_uint32 ct = 0;  // look-ahead bits below bit 48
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
  lt_uint8 decode(lt_uint8 context) { return static_cast<lt_uint8>(m_engine.decode(m_contexts, context)); }
  // Detaches the bytes; the context states stay.
  void endDecoding();

  const Engine& getEngine() const { return m_engine; }
  void setEngine(const Engine& engine) { m_engine = engine; }
  Context* contexts() { return m_contexts; }

 private:
  // The context word of each state, indexed by twice the probability state
  // plus the more probable symbol.
  static const Context kWords[94];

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

// Takes bytes into the look-ahead: eight bits a byte, seven after 0xFF
// (whose successor's top bit is a carry). Called with fewer than 16 bits
// left. Usually four bytes at once: when none of the current byte and the
// next three is 0xFF, the next four bytes are plain bits. Otherwise byte by
// byte, until the look-ahead holds at least 41 bits.
inline void LTMQDecoder::Engine::fill() {
  if (end - next >= 4 && byte != 0xFF) {
    lt_uint32 word;
    std::memcpy(&word, next, sizeof word);
    word = __builtin_bswap32(word);
    const lt_uint32 inverse = ~word | 0xFFu;  // a zero byte marks 0xFF in the first three
    if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {
      c += static_cast<lt_uint64>(word) << (16 - ct);
      ct += 32;
      byte = static_cast<lt_uint8>(word);
      next += 4;
      return;
    }
  }
  while (ct <= 40) {
    const lt_uint32 shift = byte == 0xFF ? 41 - ct : 40 - ct;
    c += static_cast<lt_uint64>(nextByte()) << shift;
    ct = 48 - shift;
  }
}

// Splits the interval at Qe, with A and Qe in bits 16-31. The lower
// sub-interval when the compared bits of C are below Qe: A becomes Qe and C
// stays. Otherwise the upper one: A becomes A - Qe (passed in as `newA`) and
// C loses Qe. Returns all ones for the lower sub-interval. This is the one
// step every decision waits for, so on x86-64 it is two conditional moves on
// one comparison; compilers turn the portable form's selections into
// branches or longer mask arithmetic.
__attribute__((always_inline)) inline lt_uint32 LTMQDecoder::Engine::split(lt_uint32 qe, lt_uint32& newA) {
  // The compared bits with look-ahead bits below them: below Qe exactly
  // when the compared bits are, Qe's low 16 bits being zero.
  const lt_uint32 top = static_cast<lt_uint32>(c >> 32);
  const lt_uint64 upper = c - (lt_uint64{qe} << 32);
#if defined(__x86_64__)
  lt_uint64 chosen = upper;
  lt_uint32 lower;
  asm("cmpl %[qe], %[top]\n\t"
      "cmovbl %[qe], %[newA]\n\t"
      "cmovbq %[c], %[chosen]\n\t"
      "sbbl %[lower], %[lower]"
      : [newA] "+r"(newA), [chosen] "+r"(chosen), [lower] "=r"(lower)
      : [qe] "r"(qe), [top] "r"(top), [c] "r"(c)
      : "cc");
  c = chosen;
  return lower;
#else
  const lt_uint32 lower = 0u - static_cast<lt_uint32>(top < qe);
  newA = (qe & lower) | (newA & ~lower);
  const lt_uint64 wide = lt_uint64{0} - (lower & 1u);
  c = (c & wide) | (upper & ~wide);
  return lower;
#endif
}

// The MQ decision with its exchanges: the lower sub-interval when C is
// below Qe; an MPS that leaves A at or above 0x8000 neither renormalises
// nor changes the state. Apart from the split, selections are written as
// masks, which the compiler does not turn back into branches.
__attribute__((always_inline)) inline lt_uint32 LTMQDecoder::Engine::decode(Context* contexts, lt_uint8 context) {
  Context& cx = contexts[context];
  const lt_uint32 t = cx;
  const lt_uint32 qe = t & 0x7FFF0000u;
  const lt_uint32 afterMps = kWords[t & 0xFF];
  const lt_uint32 afterLps = kWords[(t >> 8) & 0xFF];
  const lt_uint32 rest = a - qe;
  const lt_uint32 exchanged = 0u - static_cast<lt_uint32>(rest < qe);
  lt_uint32 newA = rest;
  const lt_uint32 lower = split(qe, newA);
  const lt_uint32 lps = lower ^ exchanged;  // all ones when the decision is the LPS
  const lt_uint32 moved = (afterMps & ~lps) | (afterLps & lps);
  const lt_uint32 keeps = static_cast<lt_uint32>(static_cast<lt_int32>(newA) >> 31);  // A still at least 0x8000
  cx = (t & keeps) | (moved & ~keeps);
  const lt_uint32 shift = static_cast<lt_uint32>(__builtin_clz(newA));  // at most 15: A keeps Qe's bit 16
  a = newA << shift;
  c <<= shift;
  ct -= shift;
  if (ct < 16) fill();
  return ((t >> 31) ^ lps) & 1u;
}

}  // namespace Rastrel
