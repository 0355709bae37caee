/*
 * Packs a plane address into a 64-bit key and back, orders addresses by that key, and writes or
 * reads them as eight big-endian bytes. MG3PlaneData holds the coded bytes of one plane with its
 * length, MSE and flag bits. It records whether it owns its buffer, so releaseData, setData,
 * copyFrom, assign and the destructor free only bytes it owns.
 */
#include "mg3_plane_desc.h"

#include <cstdio>
#include <cstring>

#include "lt_assert.h"
#include "mg3_alloc.h"
#include "mg3_image_info.h"

namespace Rastrel {

// --- MG3PlaneDesc --------------------------------------------------------------------

MG3PlaneDesc::MG3PlaneDesc(lt_uint64 key)
    : m_subblock(static_cast<lt_uint32>(key >> 24)),
      m_component(static_cast<lt_uint16>(key >> 8)),
      m_subband(static_cast<lt_uint8>(key >> 56)),
      m_plane(static_cast<lt_uint8>(key)) {
  // The fields are unpacked from the to_uint64 layout: subband 1, subblock 2, component 3 and
  // plane 4 give key 0x0100000002000304 and back.
  LT_ASSERT(is_valid());
}

bool MG3PlaneDesc::is_valid() const {
  return m_subblock != kUnsetSubblock && m_component != kUnsetComponent && m_subband != kUnsetSubband &&
         m_plane != kUnsetPlane;
}

bool MG3PlaneDesc::is_valid_for(const MG3ImageInfo& info) const {
  // The subband is checked first, so getNumSubblocks is only asked about a subband the image has.
  return m_subband < info.getNumSubbands() && m_subblock < info.getNumSubblocks(m_subband) &&
         m_component < info.getNumBands() && m_plane < info.getNumPlanes();
}

lt_uint64 MG3PlaneDesc::to_uint64() const {
  return (lt_uint64{m_subband} << 56) | (lt_uint64{m_subblock} << 24) | (lt_uint64{m_component} << 8) | m_plane;
}

// Because the subband holds the top bits, addresses order by subband, then by subblock, component
// and plane.
int MG3PlaneDesc::compare(const MG3PlaneDesc& a, const MG3PlaneDesc& b) {
  const lt_uint64 ka = a.to_uint64();
  const lt_uint64 kb = b.to_uint64();
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

bool MG3PlaneDesc::write(LTIOBigEndianWriter& writer) const {
  LT_ASSERT(MG3PlaneDesc::storage_size() == 8);
  return writer.writeUint8(m_subband) && writer.writeUint32(m_subblock) && writer.writeUint16(m_component) &&
         writer.writeUint8(m_plane);
}

bool MG3PlaneDesc::read(LTIOBigEndianReader& reader) {
  LT_ASSERT(MG3PlaneDesc::storage_size() == 8);
  // Fields read before a failure keep their new values, and the rest keep their old ones.
  return reader.readUint8(m_subband) && reader.readUint32(m_subblock) && reader.readUint16(m_component) &&
         reader.readUint8(m_plane);
}

const char* MG3PlaneDesc::to_string() const {
  // The buffer is sized well above the longest text the four fields can print.
  thread_local char buffer[64];
  std::snprintf(buffer, sizeof buffer, "<%d.%d.%d.%d>", int{m_subband}, static_cast<int>(m_subblock),
                int{m_component}, int{m_plane});
  return buffer;
}

// --- MG3PlaneData ------------------------------------------------------------------------

lt_uint32 MG3PlaneData::getLength() const {
  LT_ASSERT(hasMSE() || hasData());
  return m_length;
}

const lt_uint8* MG3PlaneData::getData() const {
  LT_ASSERT(hasData());
  return m_data;
}

bool MG3PlaneData::getUseBypass() const {
  LT_ASSERT(hasMSE() || hasData());
  return m_flags.isSet(kUseBypass);
}

void MG3PlaneData::releaseData() {
  // Owned bytes are freed even when the has-data flag was never set (a plane
  // whose bytes could not be read in full), so that nothing leaks.
  if (m_data != nullptr && m_flags.isSet(kOwnsData)) delete[] m_data;
  m_data = nullptr;
}

void MG3PlaneData::reset() {
  releaseData();
  // The length, the MSE value and the bypass and owns-data flags are kept.
  m_flags.clear(kHasData);
  m_flags.clear(kHasMSE);
}

void MG3PlaneData::setData(lt_uint8* bytes, bool owns) {
  releaseData();
  m_data = bytes;
  m_flags.setTo(kOwnsData, owns);
}

LT_STATUS MG3PlaneData::copyFrom(const MG3PlaneData& other) {
  // The copy is allocated before anything of this plane is released, so on failure this plane is
  // unchanged.
  lt_uint8* bytes = nullptr;
  if (other.m_data != nullptr && other.m_length != 0) {
    bytes = mg3NewBytes(other.m_length);
    if (bytes == nullptr) return LT_STS_MG3_OutOfMemory;
    std::memcpy(bytes, other.m_data, other.m_length);
  }
  setData(bytes, true);
  m_length = other.m_length;
  m_mse = other.m_mse;
  m_flags = other.m_flags;
  // The copy is owned even when the source's bytes were not; a null or empty source leaves a null
  // pointer.
  m_flags.set(kOwnsData);
  return LT_STS_Success;
}

void MG3PlaneData::assign(lt_uint8* bytes, bool owns, lt_uint32 length, lt_uint16 mse, bool bypass) {
  releaseData();
  m_flags.setTo(kHasData, bytes != nullptr && length != 0);
  m_flags.set(kHasMSE);
  m_length = length;
  if (length != 0) {
    m_data = bytes;
  } else {
    // Zero-length bytes are freed at once when owned, so no empty buffer is kept.
    if (owns) delete[] bytes;
    m_data = nullptr;
  }
  m_mse = mse;
  m_flags.setTo(kOwnsData, owns);
  m_flags.setTo(kUseBypass, bypass);
}

lt_uint32 MG3PlaneData::getNumOddBytes() const {
  lt_uint32 odd = 0;
  // A null pointer counts as no odd bytes, whatever length is stored.
  if (m_data == nullptr) return 0;
  for (lt_uint32 i = 0; i < m_length; ++i) odd += m_data[i] & 1u;
  return odd;
}

}  // namespace Rastrel
