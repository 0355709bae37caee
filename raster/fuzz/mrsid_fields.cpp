#include "mrsid_fields.h"

#include <algorithm>
#include <random>

namespace Rastrel {

namespace {

// Enough of each table to reach the fields that size things; a mutation of
// the hundredth entry finds nothing the first ones do not.
constexpr std::size_t kMaxEntries = 8;
constexpr std::size_t kMaxPackets = 64;

class Walker {
 public:
  Walker(const std::uint8_t* data, std::size_t size, std::vector<FuzzField>& fields)
      : m_data(data), m_size(size), m_fields(fields) {}

  bool has(std::size_t at, std::size_t n) const { return at <= m_size && n <= m_size - at; }
  std::uint64_t get(std::size_t at, std::uint8_t width) const {
    std::uint64_t v = 0;
    for (std::uint8_t i = 0; i < width; ++i) v = v << 8 | m_data[at + i];
    return v;
  }
  bool marker(std::size_t at, std::uint8_t code) const {
    return has(at, 2) && m_data[at] == 0xFF && m_data[at + 1] == code;
  }
  void field(std::size_t at, std::uint8_t width) {
    if (has(at, width)) m_fields.push_back({at, width});
  }
  bool magic(std::size_t at) const {
    return has(at, 8) && m_data[at] == 'm' && m_data[at + 1] == 's' && m_data[at + 2] == 'i' && m_data[at + 3] == 'd';
  }

  // "msid", three version bytes, then bands, levels, width, height and the
  // subband offsets (offsets count from the file's first byte).
  void generation2(std::size_t base) {
    for (std::size_t at = 7; at < 23; at += 4) field(base + at, 4);
    if (!has(base + 11, 4)) return;
    const std::uint64_t bands = get(base + 7, 4);
    const std::uint64_t subbands = std::min<std::uint64_t>(3 * get(base + 11, 4) + 1, 64);
    std::size_t at = base + 23;
    for (std::uint64_t s = 0; s < subbands && has(at, 4); ++s, at += 4) {
      field(at, 4);
      blockTable(base, base + get(at, 4), bands);
    }
    if (marker(at, 0xD0)) {
      field(at + 2, 4);
      at += 6;
    }
    if (marker(at, 0xD2))
      for (std::size_t k = 0; k < 5; ++k) field(at + 2 + 4 * k, 4);
  }

  // FF AC, two dither bytes, the block count, then per block its band data
  // offsets and its rectangle.
  void blockTable(std::size_t base, std::uint64_t at, std::uint64_t bands) {
    if (!has(at, 8) || !marker(at, 0xAC)) return;
    field(at + 4, 4);
    const std::uint64_t blocks = std::min<std::uint64_t>(get(at + 4, 4), kMaxEntries);
    const std::uint64_t entryBands = std::min<std::uint64_t>(bands, kMaxEntries);
    std::uint64_t entry = at + 8;
    for (std::uint64_t k = 0; k < blocks && entry < m_size; ++k) {
      for (std::uint64_t b = 0; b < entryBands && has(entry + 4 * b, 4); ++b) {
        field(entry + 4 * b, 4);
        bandHeader(base + get(entry + 4 * b, 4));
      }
      for (std::uint64_t c = 0; c < 4; ++c) field(entry + 4 * bands + 4 * c, 4);
      entry += 4 * bands + 16;
    }
  }

  // FF AA, sixteen code-length counts, the code values, bin width, record
  // width and height, then the record offsets.
  void bandHeader(std::uint64_t at) {
    if (!has(at, 18) || !marker(at, 0xAA)) return;
    std::uint64_t values = 0;
    for (std::size_t k = 0; k < 16; ++k) {
      field(at + 2 + k, 1);
      values += m_data[at + 2 + k];
    }
    const std::uint64_t sizes = at + 18 + values + 4;
    field(sizes, 4);
    field(sizes + 4, 4);
    for (std::uint64_t r = 0; r < kMaxEntries; ++r) field(sizes + 8 + 4 * r, 4);
  }

  // "msid" 3.x, then packets: type byte, layout byte, subtype, id, auxiliary
  // value, image id, version bytes, the body length, the body.
  void generation3(std::size_t base) {
    std::size_t at = base + 8;
    for (std::size_t n = 0; n < kMaxPackets && has(at, 2); ++n) {
      const std::uint8_t type = m_data[at];
      const std::uint8_t layout = m_data[at + 1];
      static constexpr std::uint8_t kWidths[4] = {0, 1, 2, 4};
      std::size_t p = at + 2 + kWidths[layout >> 6] + kWidths[(layout >> 4) & 3];
      p += ((layout & 8) != 0 ? 4 : 0) + ((layout & 4) != 0 ? 4 : 0) + ((type & 0x40) != 0 ? 2 : 0);
      const std::uint8_t lengthWidth = static_cast<std::uint8_t>(1u << (layout & 3));
      if (!has(p, lengthWidth)) return;
      field(p, lengthWidth);
      const std::uint64_t length = get(p, lengthWidth);
      const std::size_t body = p + lengthWidth;
      packetBody(type & 15, body);
      if (length > m_size - body) return;
      at = body + length;
    }
  }

  void packetBody(std::uint8_t type, std::size_t body) {
    switch (type) {
      case 1:  // flags, width, height, levels, bands, planes, subblock size, range, virtual support
        for (std::size_t at : {8, 12, 23, 27, 34, 40, 44, 48, 52}) field(body + at, 4);
        for (std::size_t at : {16, 19, 22, 56}) field(body + at, 1);
        field(body + 17, 2);
        field(body + 20, 2);
        break;
      case 2:  // metadata byte count
        field(body, 4);
        break;
      case 4:  // plane data size
        field(body + 2, 8);
        break;
      case 7:  // an embedded generation-2 file
        if (magic(body)) generation2(body);
        break;
      default:
        break;
    }
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::vector<FuzzField>& m_fields;
};

std::uint64_t boundaryValue(std::mt19937_64& random, std::uint64_t current) {
  static const std::uint64_t kValues[] = {
      0, 1, 2, 0xFF, 0x100, 0x101, 0xFFFF, 0x10000, 0x10001, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF,
      0x100000000, 0x100000001, 0x3FFFFFFFFFFFFFFF, 0x4000000000000000, 0x4000000000000001, 0x7FFFFFFFFFFFFFFF,
      0x8000000000000000, 0x8000000000000001, 0xFFFFFFFFFFFFFFFF,
      // Counts whose products with entry sizes wrap: 4 x 0xFFFFFFFC + 16 is
      // 2^34, times 2^30 (or 2^31, 3 x 2^30) is 0 modulo 2^64.
      0xFFFFFFFC, 0x7FFFFFFC, 0x3FFFFFFC, 0x40000000, 0xC0000000, 0x400000000};
  const std::uint64_t pick = random() % (std::size(kValues) + 2);
  if (pick < std::size(kValues)) return kValues[pick];
  return pick == std::size(kValues) ? current + 1 : current - 1;
}

}  // namespace

std::vector<FuzzField> mrsidFields(const std::uint8_t* data, std::size_t size, std::size_t base) {
  std::vector<FuzzField> fields;
  Walker walker(data, size, fields);
  if (!walker.magic(base)) return fields;
  if (data[base + 4] == 3)
    walker.generation3(base);
  else
    walker.generation2(base);
  return fields;
}

std::size_t mutateFuzzFields(std::uint8_t* data, std::size_t size, const std::vector<FuzzField>& fields,
                             unsigned seed) {
  if (fields.empty()) return 0;
  std::mt19937_64 random(seed);
  const unsigned count = 1 + static_cast<unsigned>(random() % 3);
  for (unsigned n = 0; n < count; ++n) {
    const FuzzField& f = fields[random() % fields.size()];
    std::uint64_t current = 0;
    for (std::uint8_t i = 0; i < f.width; ++i) current = current << 8 | data[f.offset + i];
    std::uint64_t value = boundaryValue(random, current);
    for (std::size_t i = f.width; i-- > 0; value >>= 8) data[f.offset + i] = static_cast<std::uint8_t>(value);
  }
  return size;
}

}  // namespace Rastrel
