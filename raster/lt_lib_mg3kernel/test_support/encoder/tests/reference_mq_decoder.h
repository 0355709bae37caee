// A plain MQ decoder for the encoder's tests: the byte-wise register
// arrangement with a 32-bit C, a bit counter and the terminating-marker rule
// (past the end of the bytes it reads 0xFF 0xFF, a marker). Contexts start
// in the generation-3 initial states and carry from segment to segment.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mg3_enc_mq.h"

namespace mg3test {

class ReferenceMqDecoder {
 public:
  ReferenceMqDecoder() {
    m_state.fill(0);
    m_mps.fill(0);
    m_state[0] = 4;
    m_state[17] = 3;
    m_state[18] = 46;
  }

  void setContext(int context, int state, int mps) {
    m_state.at(static_cast<std::size_t>(context)) = static_cast<std::uint8_t>(state);
    m_mps.at(static_cast<std::size_t>(context)) = static_cast<std::uint8_t>(mps);
  }

  // Starts a segment; context states are kept.
  void begin(const std::vector<std::uint8_t>& bytes) {
    m_bytes = bytes;
    m_pos = 0;
    m_c = static_cast<std::uint32_t>(byte(0)) << 16;
    byteIn();
    m_c <<= 7;
    m_ct -= 7;
    m_a = 0x8000;
  }

  int decode(int context) {
    const auto slot = static_cast<std::size_t>(context);
    const MqState& row = mqStateTable()[m_state[slot]];
    int d = 0;
    m_a -= row.qe;
    if ((m_c >> 16) < row.qe) {
      if (m_a < row.qe) {
        d = m_mps[slot];
        m_state[slot] = row.nextMps;
      } else {
        d = 1 - m_mps[slot];
        if (row.switchMps) m_mps[slot] = static_cast<std::uint8_t>(1 - m_mps[slot]);
        m_state[slot] = row.nextLps;
      }
      m_a = row.qe;
      renormalise();
      return d;
    }
    m_c -= static_cast<std::uint32_t>(row.qe) << 16;
    if ((m_a & 0x8000) != 0) return m_mps[slot];
    if (m_a < row.qe) {
      d = 1 - m_mps[slot];
      if (row.switchMps) m_mps[slot] = static_cast<std::uint8_t>(1 - m_mps[slot]);
      m_state[slot] = row.nextLps;
    } else {
      d = m_mps[slot];
      m_state[slot] = row.nextMps;
    }
    renormalise();
    return d;
  }

  std::size_t bytesRead() const { return m_pos; }

 private:
  std::uint32_t byte(std::size_t i) const { return i < m_bytes.size() ? m_bytes[i] : 0xFF; }

  void byteIn() {
    if (byte(m_pos) == 0xFF) {
      if (byte(m_pos + 1) > 0x8F) {
        m_c += 0xFF00;
        m_ct = 8;
      } else {
        ++m_pos;
        m_c += byte(m_pos) << 9;
        m_ct = 7;
      }
    } else {
      ++m_pos;
      m_c += byte(m_pos) << 8;
      m_ct = 8;
    }
  }

  void renormalise() {
    do {
      if (m_ct == 0) byteIn();
      m_a <<= 1;
      m_c <<= 1;
      --m_ct;
    } while ((m_a & 0x8000) == 0);
  }

  std::vector<std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
  std::uint32_t m_a = 0;
  std::uint32_t m_c = 0;
  int m_ct = 0;
  std::array<std::uint8_t, kMqContextCount> m_state{};
  std::array<std::uint8_t, kMqContextCount> m_mps{};
};

}  // namespace mg3test
