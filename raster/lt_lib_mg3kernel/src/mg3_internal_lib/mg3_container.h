#pragma once
// The generation-3 file as the readers see it: the packet database read
// once, the list of images, the metadata access and packet lookups under a
// critical section. MG3FileSimpleContainer reads from one stream and opens
// and closes it around each piece of work.
//
// Nothing throws out of initialize, the lookups or getMG2Stream: exhausted
// memory becomes 2012.

#include <vector>

#include "lt_locks.h"
#include "mg3_image_info.h"
#include "mg3_metadata.h"
#include "mg3_packet_db.h"

namespace Rastrel {

class MG3Container {
 public:
  MG3Container() = default;
  MG3Container(const MG3Container&) = delete;
  MG3Container& operator=(const MG3Container&) = delete;
  virtual ~MG3Container();

  // Once only (2010 on a second call, also after a failure).
  virtual LT_STATUS initialize();
  LT_STATUS findPacket(const MG3PacketType& pattern, MG3Packet*& packet);
  LT_STATUS findPackets(const MG3PacketType& pattern, MG3List<MG3Packet*>& packets);
  // The description of every metadata packet in file order, each body
  // checked as loading the packet would check it (the first failure is
  // answered); lookups load the packets when asked for them.
  LT_STATUS listMetadata(std::vector<MG3MetadataDesc>& descs);
  // One entry an image id, in the order of each id's first header or MG2
  // packet.
  const std::vector<MG3ImageDesc>& getImageList() const { return m_images; }
  bool hasMultipleImages() const;
  bool hasMG2Images() const;
  LT_STATUS getImageDesc(lt_uint32 imageID, MG3ImageDesc& desc) const;
  MG3ContainerMetadata* getMetadataSupport() const { return m_metadata; }
  MG3Version getVersion() const;
  // A new database with a copy of every packet, owned by the caller.
  LT_STATUS copyDatabase(MG3PacketDB*& database);

 protected:
  virtual LT_STATUS readDatabase() = 0;
  // Makes the packets' source readable for a lookup, which may load a
  // packet; `opened` tells closeAfterLookup to undo it.
  virtual LT_STATUS openForLookup(bool& opened) {
    opened = false;
    return LT_STS_Success;
  }
  virtual LT_STATUS closeAfterLookup() { return LT_STS_Success; }
  MG3PacketDB* getDatabase() const { return m_db; }
  // One entry a header or MG2 packet's image id, in packet order; the first
  // packet of an id names its image type.
  virtual LT_STATUS buildImageList();
  // Lists one more image (2012 when memory runs out); an id listed before
  // keeps its first description.
  LT_STATUS appendImage(const MG3ImageDesc& desc);

 private:
  LT_STATUS initializeSteps();
  // The first place in the list of an id at or above imageID, by id.
  std::vector<lt_uint32>::const_iterator findImage(lt_uint32 imageID) const;
  template <class Step>
  LT_STATUS locked(Step&& step);

  MG3PacketDB* m_db = nullptr;
  bool m_initialized = false;
  // The image list: eight bytes an image.
  std::vector<MG3ImageDesc> m_images;
  // The places in the list of each id's first entry, by id: four bytes an
  // image.
  std::vector<lt_uint32> m_imagesByID;
  LTUtilCriticalSection* m_criticalSection = nullptr;
  MG3ContainerMetadata* m_metadata = nullptr;
};

class MG3FileSimpleContainer : public MG3Container {
 public:
  // The stream is not owned. keepOpen 1 keeps it open between uses.
  MG3FileSimpleContainer(LTIOStreamInf* stream, lt_uint8 keepOpen);
  ~MG3FileSimpleContainer() override = default;

  LT_STATUS initialize() override;
  LT_STATUS openStream();
  LT_STATUS closeStream();
  // A new stream on the same source, opened and positioned like this one
  // when it is open; null when none can be made. The caller owns it.
  LTIOStreamInf* cloneStream();
  lt_int64 getFileSize();
  bool getKeepStreamOpen() const { return m_keepOpen == 1; }
  LTIOStreamInf* getStream() const { return m_stream; }
  lt_int64 getEndPosition() const { return m_endPosition; }
  // A stream over exactly the body of the image's MG2 packet, owned by the caller.
  LT_STATUS getMG2Stream(lt_uint32 imageID, LTIOStreamInf*& stream);

 protected:
  LT_STATUS readDatabase() override;
  // Opens a closed stream for the lookup and closes it after.
  LT_STATUS openForLookup(bool& opened) override;
  LT_STATUS closeAfterLookup() override;

 private:
  LT_STATUS mg2Stream(lt_uint32 imageID, LTIOStreamInf*& stream);

  LTIOStreamInf* m_stream;
  lt_int64 m_endPosition = 0;
  lt_uint8 m_keepOpen;
};

}  // namespace Rastrel
