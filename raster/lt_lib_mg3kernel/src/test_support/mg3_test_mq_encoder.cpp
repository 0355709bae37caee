/*
 * A test-only MQ arithmetic encoder. begin resets the coder registers for a plane, and encode
 * codes one decision under a context's adaptive state. renormalise and byteOut move bytes into
 * m_out, and finish flushes and returns them. Contexts keep their states across planes, so begin
 * must precede each plane's encode calls and finish must end them.
 */
#include "mg3_test_mq_encoder.h"

namespace mg3test {

namespace {
struct Row {
  std::uint32_t qe;
  int nmps, nlps, sw;
};
// Probability estimation table of the MQ coder, typed from the standard.
const Row kTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};
}  // namespace

TestMQEncoder::TestMQEncoder() {
  // Every context starts at state 0 with MPS 0, apart from the three whose states are set next.
  for (Ctx& c : m_ctx) c = {0, 0};
  m_ctx[0].state = 4;
  m_ctx[17].state = 3;
  m_ctx[18].state = 46;
}

void TestMQEncoder::begin() {
  m_a = 0x8000;
  m_c = 0;
  m_ct = 12;
  // A placeholder byte sits in front, so byteOut can always inspect and carry into the previous
  // byte; finish drops it.
  m_out.assign(1, 0);
}

void TestMQEncoder::encode(int d, int cx) {
  Ctx& c = m_ctx[cx];
  const Row& r = kTable[c.state];
  // The interval A shrinks by Qe on every decision. For an MPS, renormalisation happens only when
  // A falls below 0x8000, and if the remaining A is then smaller than Qe the two subintervals are
  // exchanged.
  m_a -= r.qe;
  if (d == c.mps) {
    if ((m_a & 0x8000) == 0) {
      if (m_a < r.qe)
        m_a = r.qe;
      else
        m_c += r.qe;
      c.state = r.nmps;
      renormalise();
    } else {
      m_c += r.qe;
    }
  } else {
    if (m_a < r.qe)
      m_c += r.qe;
    else
      m_a = r.qe;
    // On an LPS the MPS sense flips when the state's switch flag is set, and an LPS always
    // renormalises.
    if (r.sw) c.mps = 1 - c.mps;
    c.state = r.nlps;
    renormalise();
  }
}

void TestMQEncoder::renormalise() {
  do {
    m_a <<= 1;
    m_c <<= 1;
    // A byte leaves whenever the bit counter runs out.
    if (--m_ct == 0) byteOut();
  } while ((m_a & 0x8000) == 0);
}

void TestMQEncoder::byteOut() {
  auto push = [this](int shift, std::uint32_t mask, int ct) {
    m_out.push_back(static_cast<std::uint8_t>(m_c >> shift));
    m_c &= mask;
    m_ct = ct;
  };
  // After a 0xFF byte only 7 bits go into the next byte, so a later carry cannot run into the
  // 0xFF.
  if (m_out.back() == 0xFF) {
    push(20, 0xFFFFF, 7);
  } else if (m_c < 0x8000000) {
    push(19, 0x7FFFF, 8);
  } else {
    // Bit 27 of C is a carry and is added to the previous byte. If that makes 0xFF, the carry bit
    // is cleared and the 7-bit path follows.
    ++m_out.back();
    if (m_out.back() == 0xFF) {
      m_c &= 0x7FFFFFF;
      push(20, 0xFFFFF, 7);
    } else {
      push(19, 0x7FFFF, 8);
    }
  }
}

std::vector<std::uint8_t> TestMQEncoder::finish() {
  // Flush sets the low 16 bits of C, backing off by 0x8000 when that would reach C + A. Two bytes
  // are then pushed out and the placeholder is dropped.
  const std::uint32_t temp = m_c + m_a;
  m_c |= 0xFFFF;
  if (m_c >= temp) m_c -= 0x8000;
  m_c <<= m_ct;
  byteOut();
  m_c <<= m_ct;
  byteOut();
  return std::vector<std::uint8_t>(m_out.begin() + 1, m_out.end());
}

}  // namespace mg3test
