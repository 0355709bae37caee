#pragma once
// Byte fixtures for the generation-2 reader's tests: big-endian fields and
// hex text appended one after another, and memory streams over them.

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lti_io_dynamic_mem_stream.h"

namespace Rastrel {
namespace TestSupport {

class Bytes {
 public:
  // Pairs of hex digits; blanks and '|' are ignored.
  Bytes& hex(const char* text) {
    std::string digits;
    for (const char* p = text; *p != '\0'; ++p) {
      if (std::isxdigit(static_cast<unsigned char>(*p))) digits += *p;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
      m_bytes.push_back(static_cast<lt_uint8>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return *this;
  }
  Bytes& text(const char* value) {
    for (const char* p = value; *p != '\0'; ++p) m_bytes.push_back(static_cast<lt_uint8>(*p));
    return *this;
  }
  Bytes& u8(lt_uint8 value) {
    m_bytes.push_back(value);
    return *this;
  }
  Bytes& u32(lt_uint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8) m_bytes.push_back(static_cast<lt_uint8>(value >> shift));
    return *this;
  }
  Bytes& i32(lt_int32 value) { return u32(static_cast<lt_uint32>(value)); }
  Bytes& f32(float value) {
    lt_uint32 bits;
    std::memcpy(&bits, &value, 4);
    return u32(bits);
  }
  Bytes& rect(lt_int32 x0, lt_int32 y0, lt_int32 x1, lt_int32 y1) { return i32(x0).i32(y0).i32(x1).i32(y1); }
  Bytes& append(const Bytes& other) {
    m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
    return *this;
  }
  // Overwrites the u32 at a position already written.
  void patchU32(lt_uint32 at, lt_uint32 value) {
    for (int k = 0; k < 4; ++k) m_bytes[at + k] = static_cast<lt_uint8>(value >> (24 - 8 * k));
  }

  lt_uint32 size() const { return static_cast<lt_uint32>(m_bytes.size()); }
  const std::vector<lt_uint8>& bytes() const { return m_bytes; }

 private:
  std::vector<lt_uint8> m_bytes;
};

// An open memory stream holding the bytes, positioned at 0.
inline std::unique_ptr<LTIODynamicMemStream> memoryStream(const std::vector<lt_uint8>& bytes) {
  auto stream = std::make_unique<LTIODynamicMemStream>();
  stream->initialize(16, 1.6f);
  stream->open();
  if (!bytes.empty()) stream->write(bytes.data(), static_cast<lt_uint32>(bytes.size()));
  stream->seek(0, LTIO_SEEK_FROM_START);
  return stream;
}

inline std::unique_ptr<LTIODynamicMemStream> memoryStream(const Bytes& bytes) { return memoryStream(bytes.bytes()); }

}  // namespace TestSupport
}  // namespace Rastrel
