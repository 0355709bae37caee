#pragma once
// Test support: an MQ arithmetic encoder (the standard's ENCODE, RENORME,
// BYTEOUT and FLUSH procedures), with the decoder's initial context states,
// to make coded planes for round trips. Written from the coder's standard
// procedures, not from the decoder.

#include <cstdint>
#include <vector>

namespace mg3test {

class TestMQEncoder {
 public:
  TestMQEncoder();
  // Starts a new plane; context states carry over.
  void begin();
  void encode(int decision, int context);
  // Flushes and returns the plane's bytes (without a terminating marker).
  std::vector<std::uint8_t> finish();

 private:
  void renormalise();
  void byteOut();
  struct Ctx {
    int state;
    int mps;
  };
  Ctx m_ctx[19];
  std::uint32_t m_a = 0, m_c = 0;
  int m_ct = 0;
  std::vector<std::uint8_t> m_out;  // m_out[0] is the byte before the first
};

}  // namespace mg3test
