#pragma once
// Metadata of a generation-3 container: the description of one metadata
// block, the support that lists a container's blocks and copies one out on
// demand, and the container's metadata access (blocks and georeferencing).

#include <tuple>
#include <vector>

#include "mg3_georef_data.h"
#include "mg3_list.h"
#include "mg3_packet_type.h"

namespace Rastrel {

class MG3Container;

// Metadata kinds read by the readers.
constexpr lt_uint32 MG3_METADATA_CLASSICAL = 1;
constexpr lt_uint32 MG3_METADATA_GEOREF = 3;

class MG3MetadataDesc {
 public:
  MG3MetadataDesc(lt_uint32 subtype, lt_uint32 id, lt_uint32 imageID)
      : m_subtype(subtype), m_id(id), m_imageID(imageID) {}
  MG3MetadataDesc(const MG3MetadataDesc&) = default;
  MG3MetadataDesc& operator=(const MG3MetadataDesc&) = default;
  bool operator==(const MG3MetadataDesc& o) const {
    return m_subtype == o.m_subtype && m_id == o.m_id && m_imageID == o.m_imageID;
  }
  lt_uint32 getSubtype() const { return m_subtype; }
  lt_uint32 getID() const { return m_id; }
  lt_uint32 getImageID() const { return m_imageID; }
  std::tuple<lt_uint32, lt_uint32, lt_uint32> key() const { return {m_subtype, m_id, m_imageID}; }

 private:
  lt_uint32 m_subtype;
  lt_uint32 m_id;
  lt_uint32 m_imageID;
};

class MG3MetadataSupport {
 public:
  explicit MG3MetadataSupport(MG3Container* container) : m_container(container) {}
  MG3MetadataSupport(const MG3MetadataSupport&) = delete;
  MG3MetadataSupport& operator=(const MG3MetadataSupport&) = delete;
  ~MG3MetadataSupport();

  // Lists one description per metadata packet of the container, each
  // packet checked but not loaded.
  LT_STATUS load();
  bool isInFile(const MG3MetadataDesc& desc) const;
  static void makePacketType(const MG3MetadataDesc& desc, MG3PacketType& type);
  // Writes the block's bytes to the stream; 2009 when it is not there.
  LT_STATUS readMetadata(const MG3MetadataDesc& desc, LTIOStreamInf& stream);
  // In file order; null before load.
  const std::vector<MG3MetadataDesc>* getFileDescs() const { return m_loaded ? &m_fileDescs : nullptr; }

 private:
  MG3Container* m_container;
  bool m_loaded = false;
  std::vector<MG3MetadataDesc> m_fileDescs;
  // Places in m_fileDescs ordered by (subtype, id, image id), for lookups.
  std::vector<lt_uint32> m_fileDescOrder;
  MG3List<MG3MetadataDesc>* m_workingDescs = nullptr;
};

class MG3ContainerMetadata {
 public:
  explicit MG3ContainerMetadata(MG3Container* container) : m_container(container) {}
  MG3ContainerMetadata(const MG3ContainerMetadata&) = delete;
  MG3ContainerMetadata& operator=(const MG3ContainerMetadata&) = delete;
  ~MG3ContainerMetadata() { delete m_support; }

  LT_STATUS load();
  bool hasMetadata(const MG3MetadataDesc& desc) const;
  LT_STATUS readMetadata(const MG3MetadataDesc& desc, LTIOStreamInf& stream);
  const std::vector<MG3MetadataDesc>* getMetadataDescs() const;
  // The image's georeferencing record (kind 3, id 0); found tells whether the
  // file has one, also when reading it fails.
  LT_STATUS readGeorefData(lt_uint32 imageID, bool& found, MG3GeorefData& georef, lt_int32 colorSpaceCode);

 private:
  MG3Container* m_container;
  MG3MetadataSupport* m_support = nullptr;
};

}  // namespace Rastrel
