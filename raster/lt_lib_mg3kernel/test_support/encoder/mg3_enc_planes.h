// Test encoder, plane store: an image's coded planes held in memory and
// looked up by subblock and band, the shape in which a plane-store client
// hands them to a subblock decoder. A decoder's tests adapt it to their own
// client interface.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "mg3_test_planes.h"

namespace mg3test {

// One coded plane of one band.
struct BandPlane {
  int plane = 0;                // 1 to 31
  const Bytes* bytes = nullptr; // owned by the store
  bool bypass = false;
  std::uint16_t mse = 0;
};

class InMemoryPlaneStore {
 public:
  // `planesPerBand` is the header's count (32 for the encoder's files).
  InMemoryPlaneStore(PlaneContent content, unsigned planesPerBand = 32);

  // The subblock's coded planes, or null when it has none.
  const CodedSubblock* subblock(std::uint8_t subband, std::uint64_t subblock) const;
  // The coded planes of one band of a subblock, ascending; empty when none.
  std::vector<BandPlane> bandPlanes(std::uint8_t subband, std::uint64_t subblock,
                                    unsigned band) const;
  // The subblock's planes as a decoder's plane array: entry
  // band x planesPerBand + plane for `bands` bands, null where no plane is
  // coded.
  std::vector<const CodedPlane*> planeArray(std::uint8_t subband, std::uint64_t subblock,
                                            unsigned bands) const;
  // Whether any subblock from `first` to `last` (both included) of the
  // subband has a coded plane.
  bool hasPlaneData(std::uint8_t subband, std::uint64_t first, std::uint64_t last) const;

  const PlaneContent& content() const { return m_content; }
  unsigned planesPerBand() const { return m_planesPerBand; }

 private:
  static std::uint64_t key(std::uint8_t subband, std::uint64_t subblock) {
    return (std::uint64_t{subband} << 56) | subblock;
  }

  PlaneContent m_content;
  unsigned m_planesPerBand;
  std::unordered_map<std::uint64_t, std::size_t> m_index;
};

}  // namespace mg3test
