/*
 * Holds coded subblocks in memory and indexes them by a 64-bit key that packs the subband into the
 * top byte over the subblock number. subblock() is the single keyed lookup; bandPlanes and
 * planeArray build on it, while hasPlaneData scans the list linearly. A stored plane index is
 * global across bands: band = index / planesPerBand, plane = index % planesPerBand.
 */
#include "mg3_enc_planes.h"

#include <stdexcept>

namespace mg3test {

InMemoryPlaneStore::InMemoryPlaneStore(PlaneContent content, unsigned planesPerBand)
    : m_content(std::move(content)), m_planesPerBand(planesPerBand) {
  // Zero would make the divisions in bandPlanes undefined.
  if (planesPerBand == 0) throw std::invalid_argument("planes per band 0");
  for (std::size_t n = 0; n < m_content.size(); ++n) {
    // Numbers from 2^56 up would spill into the subband byte of the key; duplicates are caught by
    // emplace's second result.
    if (m_content[n].subblock >= (std::uint64_t{1} << 56) ||
        !m_index.emplace(key(m_content[n].subband, m_content[n].subblock), n).second) {
      throw std::invalid_argument("a subblock appears twice or lies outside the key's range");
    }
  }
}

const CodedSubblock* InMemoryPlaneStore::subblock(std::uint8_t subband, std::uint64_t subblock) const {
  // Such a number could alias another subband's key, so it is treated as absent.
  if (subblock >= (std::uint64_t{1} << 56)) return nullptr;
  const auto found = m_index.find(key(subband, subblock));
  return found == m_index.end() ? nullptr : &m_content[found->second];
}

std::vector<BandPlane> InMemoryPlaneStore::bandPlanes(std::uint8_t subband, std::uint64_t subblock,
                                                      unsigned band) const {
  std::vector<BandPlane> planes;
  const CodedSubblock* coded = this->subblock(subband, subblock);
  if (coded == nullptr) return planes;
  for (const CodedPlane& plane : coded->planes) {
    // Example with 32 planes per band: index 37 belongs to band 1 as plane 5.
    if (plane.index / m_planesPerBand != band) continue;
    planes.push_back({static_cast<int>(plane.index % m_planesPerBand), &plane.bytes, plane.bypass,
                      plane.mse});
  }
  return planes;
}

std::vector<const CodedPlane*> InMemoryPlaneStore::planeArray(std::uint8_t subband,
                                                             std::uint64_t subblock,
                                                             unsigned bands) const {
  std::vector<const CodedPlane*> planes(static_cast<std::size_t>(bands) * m_planesPerBand, nullptr);
  const CodedSubblock* coded = this->subblock(subband, subblock);
  if (coded == nullptr) return planes;
  for (const CodedPlane& plane : coded->planes) {
    // Indices at or beyond bands x planesPerBand are left out of the array without error.
    if (plane.index < planes.size()) planes[plane.index] = &plane;
  }
  return planes;
}

bool InMemoryPlaneStore::hasPlaneData(std::uint8_t subband, std::uint64_t first,
                                      std::uint64_t last) const {
  for (const CodedSubblock& coded : m_content) {
    // A stored subblock with an empty plane list does not count.
    if (coded.subband == subband && coded.subblock >= first && coded.subblock <= last &&
        !coded.planes.empty()) {
      return true;
    }
  }
  return false;
}

}  // namespace mg3test
