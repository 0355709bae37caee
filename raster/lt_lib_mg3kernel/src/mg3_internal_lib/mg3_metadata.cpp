/*
 * Gives access to a container's metadata blocks. MG3MetadataSupport lists the block descriptions
 * in file order, together with an index of their places sorted by key, so it can tell by binary
 * search whether a block exists; it then copies a block's bytes into a stream.
 * MG3ContainerMetadata owns one support and rebuilds it on each load. It is the entry point for
 * lookups, reads and georeferencing. load must come first: before it, hasMetadata gives false and
 * readMetadata gives NotFound.
 */
#include "mg3_metadata.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "lti_io_stream_utils.h"
#include "mg3_alloc.h"
#include "mg3_container.h"

namespace Rastrel {

MG3MetadataSupport::~MG3MetadataSupport() { delete m_workingDescs; }

LT_STATUS MG3MetadataSupport::load() {
  // Set first, so getFileDescs returns the list even when a later step fails. With no container
  // the list stays empty.
  m_loaded = true;
  if (m_container != nullptr) {
    LT_STATUS status = m_container->listMetadata(m_fileDescs);
    if (status != LT_STS_Success) return status;
    // Places are stored as lt_uint32, so a list too long to index that way is refused.
    if (m_fileDescs.size() > std::numeric_limits<lt_uint32>::max()) return LT_STS_MG3_OutOfMemory;
    status = mg3Guard([&] {
      m_fileDescOrder.resize(m_fileDescs.size());
      // Fills the places 0..n-1, then sorts them by key. Example: descriptions with keys (3,0,1)
      // and (1,0,1) give the order {1, 0}.
      std::iota(m_fileDescOrder.begin(), m_fileDescOrder.end(), lt_uint32{0});
      std::sort(m_fileDescOrder.begin(), m_fileDescOrder.end(),
                [&](lt_uint32 a, lt_uint32 b) { return m_fileDescs[a].key() < m_fileDescs[b].key(); });
      return LT_STS_Success;
    });
    if (status != LT_STS_Success) return status;
  }
  m_workingDescs = mg3New<MG3List<MG3MetadataDesc>>();
  return m_workingDescs == nullptr ? LT_STS_MG3_OutOfMemory : LT_STS_Success;
}

bool MG3MetadataSupport::isInFile(const MG3MetadataDesc& desc) const {
  // Finds the first place whose key is not less than the key searched for.
  const auto found = std::lower_bound(m_fileDescOrder.begin(), m_fileDescOrder.end(), desc.key(),
                                      [&](lt_uint32 place, const auto& key) { return m_fileDescs[place].key() < key; });
  // lower_bound can stop at a larger key, so an exact match is still checked.
  return found != m_fileDescOrder.end() && m_fileDescs[*found] == desc;
}

void MG3MetadataSupport::makePacketType(const MG3MetadataDesc& desc, MG3PacketType& type) {
  // The version fields are set to the current metadata packet version.
  type = MG3PacketType(MG3_PACKET_TYPE_METADATA, desc.getSubtype(), desc.getID(), desc.getImageID(),
                       MG3MetadataPacket::currentVersionMajor, MG3MetadataPacket::currentVersionMinor);
}

LT_STATUS MG3MetadataSupport::readMetadata(const MG3MetadataDesc& desc, LTIOStreamInf& stream) {
  // A block missing from the list is never searched for in the container.
  if (!isInFile(desc) || m_container == nullptr) return LT_STS_MG3_NotFound;
  MG3PacketType pattern;
  makePacketType(desc, pattern);
  MG3Packet* packet = nullptr;
  const LT_STATUS status = m_container->findPacket(pattern, packet);
  if (status != LT_STS_Success) return status;
  const auto* metadata = dynamic_cast<const MG3MetadataPacket*>(packet);
  if (metadata == nullptr) return LT_STS_MG3_NotFound;
  const lt_uint32 length = metadata->getDataLength();
  // An empty block succeeds without writing anything.
  if (length == 0) return LT_STS_Success;
  // A short write counts as a failure.
  return stream.write(metadata->getData(), length) == length ? LT_STS_Success : LT_STS_MG3_WriteFailed;
}

LT_STATUS MG3ContainerMetadata::load() {
  // A reload frees the previous support, so any list pointer taken earlier from getMetadataDescs
  // no longer points to valid data.
  delete m_support;
  m_support = mg3New<MG3MetadataSupport>(m_container);
  // After an allocation failure m_support is null, so lookups report nothing.
  if (m_support == nullptr) return LT_STS_MG3_OutOfMemory;
  return m_support->load();
}

bool MG3ContainerMetadata::hasMetadata(const MG3MetadataDesc& desc) const {
  return m_support != nullptr && m_support->isInFile(desc);
}

LT_STATUS MG3ContainerMetadata::readMetadata(const MG3MetadataDesc& desc, LTIOStreamInf& stream) {
  if (m_support == nullptr) return LT_STS_MG3_NotFound;
  return mg3Guard([&] { return m_support->readMetadata(desc, stream); });
}

const std::vector<MG3MetadataDesc>* MG3ContainerMetadata::getMetadataDescs() const {
  return m_support == nullptr ? nullptr : m_support->getFileDescs();
}

LT_STATUS MG3ContainerMetadata::readGeorefData(lt_uint32 imageID, bool& found, MG3GeorefData& georef,
                                               lt_int32 colorSpaceCode) {
  found = false;
  const MG3MetadataDesc desc(MG3_METADATA_GEOREF, 0, imageID);
  // With no georeferencing record, the call succeeds and found stays false.
  if (!hasMetadata(desc)) return LT_STS_Success;
  // Set before reading, so a failed read still reports that the record exists.
  found = true;
  // When the allocation seam reports that the next allocation fails, no stream is made and the
  // call gives StreamUnavailable.
  LTIOStreamInf* stream = MG3AllocSeam::nextFails() ? nullptr : LTIOStreamUtils::createDynamicMemStream();
  if (stream == nullptr) return LT_STS_MG3_StreamUnavailable;
  LT_STATUS status = readMetadata(desc, *stream);
  // Rewinds the stream so the georeferencing read starts at the first byte written.
  if (status == LT_STS_Success) status = stream->seek(0, LTIO_SEEK_FROM_START);
  if (status == LT_STS_Success) status = mg3Guard([&] { return georef.read(*stream, colorSpaceCode); });
  // The stream is closed and deleted on every path once it exists.
  LTIOStreamUtils::closeAndDelete(&stream);
  return status;
}

}  // namespace Rastrel
