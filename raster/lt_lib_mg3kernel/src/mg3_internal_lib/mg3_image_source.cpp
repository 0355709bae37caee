/*
 * Builds the view of one image in a generation-3 container. initialize finds the image's header
 * packet, keeps its own copy of the image information, and fills its georeferencing through the
 * container's metadata. It then fixes the width and height, taken from the support rectangle when
 * that differs from the image rectangle. Later calls map rectangles and sizes to resolution
 * levels, shifted so that each level's image rectangle starts at zero. The file-backed subclass
 * opens the container's stream around initialization and closes it afterwards.
 */
#include "mg3_image_source.h"

#include "mg3_alloc.h"

namespace Rastrel {

MG3ImageSource::~MG3ImageSource() {
  delete m_georef;
  delete m_imageInfo;
}

LT_STATUS MG3ImageSource::initialize() {
  // The flag is set before the steps run, so a second call is refused even when the first one
  // failed partway. Whatever that first call allocated is freed by the destructor.
  if (m_initialized) return LT_STS_MG3_BadState;
  m_initialized = true;
  return mg3Guard([&] { return initializeSteps(); });
}

namespace {

// A pixel whose band count differs from the image's is of no use to it.
LT_STATUS dropMismatchedPixels(MG3GeorefData& georef, lt_uint16 bands) {
  // The transparent pixel is checked first; if clearing it fails, the default pixel is not looked
  // at.
  const LTIPixel* t = georef.getTransparentDataPixel();
  if (t != nullptr && t->getNumBands() != bands) {
    const LT_STATUS status = georef.setTransparentDataPixel(nullptr);
    if (status != LT_STS_Success) return status;
  }
  const LTIPixel* d = georef.getDefaultDataPixel();
  if (d != nullptr && d->getNumBands() != bands) return georef.setDefaultDataPixel(nullptr);
  return LT_STS_Success;
}

}  // namespace

LT_STATUS MG3ImageSource::initializeSteps() {
  // The pattern fixes the packet kind and this image's id, and leaves two fields as wildcards.
  const MG3PacketType pattern(MG3_PACKET_TYPE_HEADER, MG3_WILDCARD, MG3_WILDCARD, m_imageID, 255, 255);
  MG3Packet* packet = nullptr;
  LT_STATUS status = m_container->findPacket(pattern, packet);
  if (status != LT_STS_Success) return status;
  // Another packet class, or a header with no image information, gives BadState.
  const auto* header = dynamic_cast<const MG3HeaderPacket*>(packet);
  if (header == nullptr || header->getImageInfo() == nullptr) return LT_STS_MG3_BadState;
  // The header packet is only referenced; the destructor does not free it.
  m_headerPacket = header;
  m_imageInfo = mg3New<MG3ImageInfo>(*header->getImageInfo());
  if (m_imageInfo == nullptr) return LT_STS_MG3_OutOfMemory;
  LT_ASSERT(*header->getImageInfo() == *m_imageInfo);
  // The georeferencing is created empty before the read, so an image with no georeferencing record
  // keeps a default object.
  m_georef = mg3New<MG3GeorefData>();
  if (m_georef == nullptr) return LT_STS_MG3_OutOfMemory;
  MG3ImageDesc desc;
  status = m_container->getImageDesc(m_imageID, desc);
  if (status != LT_STS_Success) return status;
  MG3ContainerMetadata* metadata = m_container->getMetadataSupport();
  if (metadata == nullptr) return LT_STS_MG3_BadState;
  bool found = false;
  // found is not used: a missing record counts as success.
  status = metadata->readGeorefData(desc.getImageID(), found, *m_georef, m_imageInfo->getColorSpaceCode());
  if (status != LT_STS_Success) return status;
  status = dropMismatchedPixels(*m_georef, m_imageInfo->getNumBands());
  if (status != LT_STS_Success) return status;
  // Georeferencing values are kept as the file gives them; the readers
  // decide what they accept.
  if (hasVirtualSupport()) {
    const LTIRect& s = m_imageInfo->getSupport();
    // Bounds are inclusive and are widened to 64 bits before subtracting. Example: uLeft.x 100 and
    // lRight.x 611 give 611 - 100 + 1 = 512.
    m_width = static_cast<lt_uint32>(lt_int64{s.lRight.x} - s.uLeft.x + 1);
    m_height = static_cast<lt_uint32>(lt_int64{s.lRight.y} - s.uLeft.y + 1);
  } else {
    m_width = m_imageInfo->getWidth();
    m_height = m_imageInfo->getHeight();
  }
  return LT_STS_Success;
}

bool MG3ImageSource::hasVirtualSupport() const {
  // Gives false before initialization, because the image information does not exist yet.
  return m_imageInfo != nullptr && m_imageInfo->getSupport() != m_imageInfo->getImageRect();
}

lt_uint8 MG3ImageSource::getNumLevels() const {
  const lt_uint8 levels = m_imageInfo->getNumLevels();
  // Needs initialization first, since m_imageInfo is dereferenced without a check. Example: 8
  // levels with a virtual offset of 2 give 6.
  return hasVirtualSupport() ? static_cast<lt_uint8>(levels - m_imageInfo->getVirtualLevelOffset()) : levels;
}

LT_STATUS MG3ImageSource::mapRectToLevel(const LTIRect& rect, lt_int8 level, LTIRect& out) const {
  if (m_imageInfo == nullptr) return LT_STS_MG3_BadState;
  LT_STATUS status = m_imageInfo->mapRectToLevel(level, rect, true, out);
  if (status != LT_STS_Success) return status;
  LTIRect p;
  status = m_imageInfo->getImageRectAtLevel(level, true, true, p);
  if (status != LT_STS_Success) return status;
  // Moves the mapped rectangle so that it is relative to the upper-left corner of the level's
  // image rectangle.
  out -= p.uLeft;
  return LT_STS_Success;
}

LT_STATUS MG3ImageSource::getDimsAtLevel(lt_int8 level, lt_uint32& width, lt_uint32& height) const {
  if (m_imageInfo == nullptr) return LT_STS_MG3_BadState;
  LTIRect p;
  const LT_STATUS status = m_imageInfo->getImageRectAtLevel(level, true, true, p);
  if (status != LT_STS_Success) return status;
  // The rectangle is inclusive, so its width is right minus left plus one.
  width = static_cast<lt_uint32>(lt_int64{p.lRight.x} - p.uLeft.x + 1);
  height = static_cast<lt_uint32>(lt_int64{p.lRight.y} - p.uLeft.y + 1);
  return LT_STS_Success;
}

LT_STATUS MG3FileSimpleImageSource::initialize() {
  if (isInitialized()) return LT_STS_MG3_BadState;
  const LT_STATUS opened = m_fileContainer->openStream();
  // A failed open returns before the base initialize runs, so the initialized flag stays unset.
  if (opened != LT_STS_Success) return opened;
  const LT_STATUS status = MG3ImageSource::initialize();
  const LT_STATUS closed = m_fileContainer->closeStream();
  // The stream is closed whatever initialization returned. An initialization error takes
  // precedence over a close error.
  return status != LT_STS_Success ? status : closed;
}

}  // namespace Rastrel
