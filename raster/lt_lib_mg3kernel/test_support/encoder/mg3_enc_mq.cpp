#include "mg3_enc_mq.h"

#include <stdexcept>

namespace mg3test {

const std::array<MqState, kMqStateCount>& mqStateTable() {
  static const std::array<MqState, kMqStateCount> table = {{
      {0x5601, 1, 1, true},    {0x3401, 2, 6, false},   {0x1801, 3, 9, false},
      {0x0AC1, 4, 12, false},  {0x0521, 5, 29, false},  {0x0221, 38, 33, false},
      {0x5601, 7, 6, true},    {0x5401, 8, 14, false},  {0x4801, 9, 14, false},
      {0x3801, 10, 14, false}, {0x3001, 11, 17, false}, {0x2401, 12, 18, false},
      {0x1C01, 13, 20, false}, {0x1601, 29, 21, false}, {0x5601, 15, 14, true},
      {0x5401, 16, 14, false}, {0x5101, 17, 15, false}, {0x4801, 18, 16, false},
      {0x3801, 19, 17, false}, {0x3401, 20, 18, false}, {0x3001, 21, 19, false},
      {0x2801, 22, 19, false}, {0x2401, 23, 20, false}, {0x2201, 24, 21, false},
      {0x1C01, 25, 22, false}, {0x1801, 26, 23, false}, {0x1601, 27, 24, false},
      {0x1401, 28, 25, false}, {0x1201, 29, 26, false}, {0x1101, 30, 27, false},
      {0x0AC1, 31, 28, false}, {0x09C1, 32, 29, false}, {0x08A1, 33, 30, false},
      {0x0521, 34, 31, false}, {0x0441, 35, 32, false}, {0x02A1, 36, 33, false},
      {0x0221, 37, 34, false}, {0x0141, 38, 35, false}, {0x0111, 39, 36, false},
      {0x0085, 40, 37, false}, {0x0049, 41, 38, false}, {0x0025, 42, 39, false},
      {0x0015, 43, 40, false}, {0x0009, 44, 41, false}, {0x0005, 45, 42, false},
      {0x0001, 45, 43, false}, {0x5601, 46, 46, false},
  }};
  return table;
}

MqEncoder::MqEncoder() {
  m_state.fill(0);
  m_mps.fill(0);
  m_state[0] = 4;
  m_state[17] = 3;
  m_state[18] = 46;
  begin();
}

void MqEncoder::setContext(int context, int state, int mps) {
  if (context < 0 || context >= kMqContextCount || state < 0 || state >= kMqStateCount ||
      (mps != 0 && mps != 1)) {
    throw std::invalid_argument("context, state or symbol out of range");
  }
  m_state[static_cast<std::size_t>(context)] = static_cast<std::uint8_t>(state);
  m_mps[static_cast<std::size_t>(context)] = static_cast<std::uint8_t>(mps);
}

void MqEncoder::begin() {
  m_a = 0x8000;
  m_c = 0;
  m_ct = 12;
  m_out.clear();
}

void MqEncoder::encode(int bit, int context) {
  if (context < 0 || context >= kMqContextCount) throw std::invalid_argument("context out of range");
  if (bit == m_mps[static_cast<std::size_t>(context)]) {
    codeMps(context);
  } else {
    codeLps(context);
  }
}

void MqEncoder::codeMps(int context) {
  std::uint8_t& index = m_state[static_cast<std::size_t>(context)];
  const MqState& row = mqStateTable()[index];
  m_a -= row.qe;
  if ((m_a & 0x8000) != 0) {
    m_c += row.qe;
    return;
  }
  // Conditional exchange: the smaller sub-interval goes to the MPS.
  if (m_a < row.qe) {
    m_a = row.qe;
  } else {
    m_c += row.qe;
  }
  index = row.nextMps;
  renormalise();
}

void MqEncoder::codeLps(int context) {
  const auto slot = static_cast<std::size_t>(context);
  const MqState& row = mqStateTable()[m_state[slot]];
  m_a -= row.qe;
  if (m_a < row.qe) {
    m_c += row.qe;
  } else {
    m_a = row.qe;
  }
  if (row.switchMps) m_mps[slot] = static_cast<std::uint8_t>(1 - m_mps[slot]);
  m_state[slot] = row.nextLps;
  renormalise();
}

void MqEncoder::renormalise() {
  do {
    m_a <<= 1;
    m_c <<= 1;
    if (--m_ct == 0) byteOut();
  } while ((m_a & 0x8000) == 0);
}

// Moves the top bits of C into the byte stream. After a 0xFF only seven bits
// follow (the stuffed bit takes any later carry); a carry out of C goes into
// the last byte written.
void MqEncoder::byteOut() {
  if (!m_out.empty() && m_out.back() == 0xFF) {
    emit(m_c >> 20);
    m_c &= 0xFFFFF;
    m_ct = 7;
    return;
  }
  if ((m_c & 0x8000000) != 0) {
    // Carry. The first byte never receives one: C stays below 2^27 until
    // the first output.
    if (m_out.empty()) throw std::logic_error("carry before the first byte");
    ++m_out.back();
    m_c &= 0x7FFFFFF;
    if (m_out.back() == 0xFF) {
      emit(m_c >> 20);
      m_c &= 0xFFFFF;
      m_ct = 7;
      return;
    }
  }
  emit(m_c >> 19);
  m_c &= 0x7FFFF;
  m_ct = 8;
}

void MqEncoder::emit(std::uint32_t value) { m_out.push_back(static_cast<std::uint8_t>(value)); }

MqBytes MqEncoder::finish() {
  // Set as many low bits of C as the interval allows, so that the bytes the
  // decoder reads beyond the end (all ones) stay inside the interval.
  const std::uint32_t top = m_c + m_a;
  m_c |= 0xFFFF;
  if (m_c >= top) m_c -= 0x8000;
  m_c <<= m_ct;
  byteOut();
  m_c <<= m_ct;
  byteOut();
  if (!m_out.empty() && m_out.back() == 0xFF) m_out.pop_back();
  MqBytes bytes = std::move(m_out);
  begin();
  return bytes;
}

MqBytes trimmedForFill(MqBytes bytes, std::size_t minimum) {
  while (bytes.size() >= minimum + 2 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0x7F &&
         (bytes.size() == 2 || bytes[bytes.size() - 3] != 0xFF)) {
    bytes.resize(bytes.size() - 2);
  }
  return bytes;
}

}  // namespace mg3test
