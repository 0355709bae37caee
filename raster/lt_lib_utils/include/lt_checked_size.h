#pragma once
// Sizes computed from values a file gives (counts times entry sizes, offsets
// plus lengths, width times height times bands times bytes) in 64 bits that
// remember an overflow, so that a product wrapping to a small value can never
// pass a check against the bytes left in a stream:
//
//   const LTCheckedSize end = LTCheckedSize(entrySize) * count + offset;
//   if (!end.within(streamLength)) return <the reader's bad-file status>;

#include "lt_types.h"

namespace Rastrel {

class LTCheckedSize {
 public:
  constexpr explicit LTCheckedSize(lt_uint64 value = 0) : m_value(value) {}

  LTCheckedSize& operator*=(lt_uint64 factor) {
    m_overflow = __builtin_mul_overflow(m_value, factor, &m_value) || m_overflow;
    return *this;
  }
  LTCheckedSize& operator+=(lt_uint64 term) {
    m_overflow = __builtin_add_overflow(m_value, term, &m_value) || m_overflow;
    return *this;
  }
  // A sum of sizes overflows when either part did.
  LTCheckedSize& operator+=(const LTCheckedSize& term) {
    m_overflow = term.m_overflow || m_overflow;
    return *this += term.m_value;
  }
  friend LTCheckedSize operator*(LTCheckedSize size, lt_uint64 factor) { return size *= factor; }
  friend LTCheckedSize operator+(LTCheckedSize size, lt_uint64 term) { return size += term; }

  bool overflowed() const { return m_overflow; }
  // Whether every step fitted 64 bits and the value is at most `limit`.
  bool within(lt_uint64 limit) const { return !m_overflow && m_value <= limit; }
  // The value; only meaningful when nothing overflowed.
  lt_uint64 value() const { return m_value; }

 private:
  lt_uint64 m_value;
  bool m_overflow = false;
};

}  // namespace Rastrel
