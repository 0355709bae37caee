/*
 * Builds one mosaic image out of the images a generation-3 container holds. initialize lists the
 * members (the given ids, or else the container's list), picks their first usage option from
 * summed memory estimates, checks each member's image type, then makes a mosaic filter whose stage
 * manager is this reader and takes the mosaic's properties. The mosaic asks createImageStage for a
 * member reader, which is made, initialised, placed by its georeferencing block and handed over;
 * releaseImageStage deletes it. Decoding and size queries go to the mosaic, and give a bad-state
 * status before it exists.
 */
#include "mg3_composite_image_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "MG2ImageReader.h"
#include "lti_geo_coord.h"
#include "mg3_container.h"
#include "mg3_decoder_tool.h"
#include "mg3_georef_data.h"
#include "mg3_image_source.h"
#include "mg3_metadata.h"
#include "mg3_plane_source.h"
#include "mg3_single_image_reader.h"

namespace Rastrel {

namespace {

// Above this many bytes of plane tables the members are made with the
// partial table.
constexpr lt_uint64 kPartialMemberMemory = 0x10000000;

// A block's position places a member only when every value can be used:
// finite, with resolutions that are not zero.
bool usablePosition(const MG3GeorefData& georef) {
  const double values[] = {georef.getXUL(), georef.getYUL(), georef.getXRes(), georef.getYRes()};
  for (double v : values)
    if (!std::isfinite(v)) return false;
  // Finite values are not enough: a zero resolution is refused too, e.g. XRes 0.5 with YRes 0
  // gives false.
  return georef.getXRes() != 0.0 && georef.getYRes() != 0.0;
}

lt_uint64 saturatingAdd(lt_uint64 a, lt_uint64 b) {
  // b exceeds the room left above a (max - a) only when a + b would wrap. E.g. a = max - 1 and b =
  // 5 return max, so a huge total stays above the partial-table limit instead of wrapping below
  // it.
  return b > std::numeric_limits<lt_uint64>::max() - a ? std::numeric_limits<lt_uint64>::max() : a + b;
}

}  // namespace

MG3CompositeImageReader::MG3CompositeImageReader(MG3FileSimpleContainer* container, const lt_uint32* ids,
                                                 lt_uint32 count, LTIOStreamInf* worldFileStream,
                                                 int32_t usageOption1, int32_t usageOption2)
    : MrSIDImageReaderBase(usageOption1, usageOption2, worldFileStream != nullptr),
      m_container(container),
      m_worldFileStream(worldFileStream),
      m_memberUsageOption1(usageOption1) {
  // Null ids leave the list empty, so listMembers takes the container's list. Non-null ids with
  // count 0 end up the same way.
  if (ids == nullptr) return;
  try {
    // A failed allocation leaves the constructor as LTUtilException with the out-of-memory status.
    // Each kind stays 0 until classifyMembers sets it.
    m_members.resize(count);
  } catch (const std::bad_alloc&) {
    throw LTUtilException(LT_STS_OutOfMemory);
  }
  for (lt_uint32 i = 0; i < count; ++i) m_members[i].imageID = ids[i];
}

// The reset runs in the body, before members and bases are destroyed. The mosaic's
// releaseImageStage calls therefore still reach this class's override.
MG3CompositeImageReader::~MG3CompositeImageReader() {
  // The mosaic gives back the members it holds through this reader.
  m_mosaic.reset();
}

LT_STATUS MG3CompositeImageReader::initialize() {
  return mg3GuardEntry(LT_STS_OutOfMemory, [&] {
    LT_STATUS sts = MrSIDImageReaderBase::initialize();
    // Without a container setUp is never tried.
    if (LT_SUCCESS(sts)) sts = m_container != nullptr ? setUp() : LT_STS_MG3_BadState;
    // The world-file stream is used only inside setUp. It is dropped whether or not initialisation
    // succeeded, so no later call reads it.
    m_worldFileStream = nullptr;
    return sts;
  });
}

// The order is needed: the member count before setNumImages, and the usage option before any
// member is made. Every kind must be known before the mosaic asks for stages, and the mosaic must
// exist before its properties, the magnification cut and the strip height are applied.
LT_STATUS MG3CompositeImageReader::setUp() {
  LT_STATUS sts = listMembers();
  if (!LT_SUCCESS(sts)) return sts;
  setNumImages(getNumMembers());
  if (!LT_SUCCESS(sts = initializeImageTable())) return sts;
  if (!LT_SUCCESS(sts = classifyMembers())) return sts;
  if (!LT_SUCCESS(sts = makeMosaic())) return sts;
  if (!LT_SUCCESS(sts = copyProperties(*m_mosaic))) return sts;
  // The members' ranges, cut where the whole composite's sizes would leave
  // what Java's int holds.
  const double fitting = fittingMaxMagnification(getWidth(), getHeight(), 62);
  // Only a maximum above the fitting one is cut. E.g. the range 0.25 to 4 with fitting 2 becomes
  // 0.25 to 2; with fitting 0.125 it becomes 0.125 to 0.125.
  if (getMaxMagnification() > fitting &&
      !LT_SUCCESS(sts = setMagnificationRange(std::min(getMinMagnification(), fitting), fitting)))
    return sts;
  // Set after the mosaic exists, so the override passes the height on to it as well.
  if (!LT_SUCCESS(sts = setStripHeight(64))) return sts;
  if (m_worldFileStream != nullptr) {
    bool found = false;
    // Whether a world file was found is not checked; only a failed read stops setup.
    if (!LT_SUCCESS(sts = readWorldFile(nullptr, m_worldFileStream, found))) return sts;
  }
  return writeGeoCoordToMetadata();
}

// Without ids from the constructor: the container's images in list order.
LT_STATUS MG3CompositeImageReader::listMembers() {
  // Ids given to the constructor win over the container's list.
  if (!m_members.empty()) return LT_STS_Success;
  const std::vector<MG3ImageDesc>& images = m_container->getImageList();
  m_members.reserve(images.size());
  for (const MG3ImageDesc& image : images) m_members.push_back(Member{image.getImageID(), 0});
  return LT_STS_Success;
}

LT_STATUS MG3CompositeImageReader::classifyMembers() {
  for (Member& member : m_members) {
    MG3ImageDesc desc;
    const LT_STATUS sts = m_container->getImageDesc(member.imageID, desc);
    if (!LT_SUCCESS(sts)) return sts;
    switch (desc.getImageType()) {
      case MG3ImageDesc::kGeneration3: member.kind = kMemberGeneration3; break;
      case MG3ImageDesc::kEmbeddedGeneration2: member.kind = kMemberGeneration2; break;
      // The first member of any other type stops setup, so no mosaic is made.
      default: return LT_STS_MrSID_UnsupportedImageKind;
    }
  }
  return LT_STS_Success;
}

LT_STATUS MG3CompositeImageReader::initializeImageTable() {
  // The stream is open only for the estimates and is closed before any member exists.
  LT_STATUS sts = m_container->openStream();
  if (!LT_SUCCESS(sts)) return sts;
  lt_uint64 total = 0;
  // A failed estimate leaves the stream open.
  if (getUsageOption1() == 1 && !LT_SUCCESS(sts = sumMemberMemory(total))) return sts;
  if (!LT_SUCCESS(sts = m_container->closeStream())) return sts;
  // E.g. two generation-3 members estimated at 150,000,000 bytes each sum to 300,000,000, above
  // 268,435,456, so members get option 2. A reader made with any other option passes it on
  // unchanged.
  if (getUsageOption1() == 1 && total > kPartialMemberMemory) m_memberUsageOption1 = 2;
  return LT_STS_Success;
}

// The plane sources' estimates of the generation-3 members, summed without
// wrapping.
LT_STATUS MG3CompositeImageReader::sumMemberMemory(lt_uint64& total) {
  total = 0;
  for (const Member& member : m_members) {
    MG3ImageDesc desc;
    LT_STATUS sts = m_container->getImageDesc(member.imageID, desc);
    if (!LT_SUCCESS(sts)) return sts;
    // Generation-2 members add nothing. Any type other than the two stops the sum.
    if (desc.getImageType() == MG3ImageDesc::kEmbeddedGeneration2) continue;
    if (desc.getImageType() != MG3ImageDesc::kGeneration3) return LT_STS_MrSID_UnsupportedImageKind;
    lt_int64 estimate = 0;
    sts = MG3FileSimplePlaneSource::estimateImageMemory(*m_container, member.imageID, estimate);
    if (!LT_SUCCESS(sts)) return sts;
    // A zero or negative estimate counts as nothing.
    total = saturatingAdd(total, estimate > 0 ? static_cast<lt_uint64>(estimate) : 0);
  }
  return LT_STS_Success;
}

// The mosaic of the members: any ratio of resolutions, the finest taken;
// members merged with the magnification-dependent tolerance.
LT_STATUS MG3CompositeImageReader::makeMosaic() {
  // The mosaic gets this reader as its stage manager. nothrow new turns a failed allocation into a
  // status.
  m_mosaic.reset(new (std::nothrow) LTIMosaicFilter(this, nullptr, true, true, false));
  if (!m_mosaic) return LT_STS_OutOfMemory;
  const LT_STATUS sts = m_mosaic->initialize();
  if (!LT_SUCCESS(sts)) return sts;
  return m_mosaic->setFuzzyTransparency(true);
}

LT_STATUS MG3CompositeImageReader::createImageStage(uint32_t index, LTIImageStage*& stage) {
  stage = nullptr;
  return mg3GuardEntry(LT_STS_OutOfMemory, [&] {
    // An index past the members gives not-found, and the stage stays null.
    if (index >= m_members.size()) return LT_STS_MG3_NotFound;
    std::unique_ptr<MrSIDImageReaderBase> reader;
    LT_STATUS sts = makeMember(m_members[index], reader);
    if (!LT_SUCCESS(sts)) return sts;
    // Levels are counted once a member initialises, even if placing it then fails and it is
    // dropped.
    m_maxLevels = std::max(m_maxLevels, reader->getNumLevels());
    if (!LT_SUCCESS(sts = placeMember(m_members[index].imageID, *reader))) return sts;
    // The caller gets the reader only on success; on every failure the unique_ptr deletes it.
    stage = reader.release();
    return LT_STS_Success;
  });
}

LT_STATUS MG3CompositeImageReader::makeMember(const Member& member, std::unique_ptr<MrSIDImageReaderBase>& reader) {
  MrSIDImageReaderBase* made = nullptr;
  // A member whose kind is still 0 gets the unsupported-kind status.
  LT_STATUS sts = LT_STS_MrSID_UnsupportedImageKind;
  if (member.kind == kMemberGeneration3) sts = createMG3Image(member.imageID, made);
  if (member.kind == kMemberGeneration2) sts = createMG2Image(member.imageID, made);
  // Owned before the status is checked, so whatever was made is deleted on failure.
  reader.reset(made);
  if (!LT_SUCCESS(sts)) return sts;
  // A reported success with no reader still fails, as out of memory.
  if (!reader) return LT_STS_OutOfMemory;
  sts = reader->initialize();
  // The generation-2 reader deletes its sub-stream from now on, also when
  // initialisation failed and the reader is dropped at once.
  if (auto* mg2 = dynamic_cast<MG2ImageReader*>(reader.get())) mg2->setStreamOwnership(true);
  return sts;
}

// A member takes its block's position when the block has a usable one, and
// keeps its own geo-coordinate otherwise. A y resolution is taken with its
// sign.
LT_STATUS MG3CompositeImageReader::placeMember(lt_uint32 imageID, MrSIDImageReaderBase& reader) {
  MG3ContainerMetadata* metadata = m_container->getMetadataSupport();
  // Without metadata support every member keeps its own geo-coordinate.
  if (metadata == nullptr) return LT_STS_Success;
  MG3GeorefData georef;
  bool found = false;
  LT_STATUS sts = m_container->openStream();
  if (LT_SUCCESS(sts)) {
    sts = metadata->readGeorefData(imageID, found, georef, mg3FromLTIColorSpace(reader.getColorSpace()));
    // The close's status is ignored; only the read's status counts.
    m_container->closeStream();
  }
  // A failed read, a missing block or an unusable value all keep the member's own coordinate, and
  // placing still succeeds.
  if (!LT_SUCCESS(sts) || !found || !georef.hasGeoData() || !usablePosition(georef)) return LT_STS_Success;
  // The block's corner and resolutions go in unchanged, with zero rotation terms.
  return reader.setGeoCoord(
      LTIGeoCoord(georef.getXUL(), georef.getYUL(), georef.getXRes(), georef.getYRes(), 0.0, 0.0, nullptr));
}

LT_STATUS MG3CompositeImageReader::releaseImageStage(uint32_t, LTIImageStage* stage) {
  // Each stage is a reader released by createImageStage, so deleting it ends that member's reader.
  delete stage;
  return LT_STS_Success;
}

LT_STATUS MG3CompositeImageReader::createMG3Image(lt_uint32 imageID, MrSIDImageReaderBase*& reader) {
  // nothrow new: a failed allocation becomes the out-of-memory status, not an exception.
  reader = new (std::nothrow)
      MG3SingleImageReader(m_container, imageID, nullptr, m_memberUsageOption1, getUsageOption2());
  return reader != nullptr ? LT_STS_Success : LT_STS_OutOfMemory;
}

// A generation-2 reader over the sub-stream of the image's embedded file;
// the reader is given the sub-stream once it has been initialised.
LT_STATUS MG3CompositeImageReader::createMG2Image(lt_uint32 imageID, MrSIDImageReaderBase*& reader) {
  reader = nullptr;
  LTIOStreamInf* stream = nullptr;
  const LT_STATUS sts = m_container->getMG2Stream(imageID, stream);
  if (!LT_SUCCESS(sts)) return sts;
  // The sub-stream is deleted here if the reader cannot be allocated.
  std::unique_ptr<LTIOStreamInf> owned(stream);
  reader = new (std::nothrow) MG2ImageReader(stream, nullptr, m_memberUsageOption1, getUsageOption2());
  if (reader == nullptr) return LT_STS_OutOfMemory;
  // From here neither this function nor the reader frees the stream; makeMember hands it to the
  // reader after initialising.
  owned.release();
  return LT_STS_Success;
}

LT_STATUS MG3CompositeImageReader::setStripHeight(uint32_t stripHeight) {
  const LT_STATUS sts = LTIImageReader::setStripHeight(stripHeight);
  // Before the mosaic exists only the composite's own height is set.
  if (!LT_SUCCESS(sts) || !m_mosaic) return sts;
  return m_mosaic->setStripHeight(stripHeight);
}

LT_STATUS MG3CompositeImageReader::getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const {
  if (!m_mosaic) return LT_STS_MG3_BadState;
  // The magnification is checked against the composite's range, possibly cut in setUp, before the
  // mosaic answers.
  const LT_STATUS sts = checkMagnification(mag);
  return LT_SUCCESS(sts) ? m_mosaic->getDimsAtMag(mag, width, height) : sts;
}

LT_STATUS MG3CompositeImageReader::getDimAtMagFloor(double dim, double mag, double& result) const {
  return m_mosaic ? m_mosaic->getDimAtMagFloor(dim, mag, result) : LT_STS_MG3_BadState;
}

LT_STATUS MG3CompositeImageReader::getDimAtMagCeil(double dim, double mag, double& result) const {
  return m_mosaic ? m_mosaic->getDimAtMagCeil(dim, mag, result) : LT_STS_MG3_BadState;
}

LT_STATUS MG3CompositeImageReader::decodeBegin(const LTIScene& scene) {
  return mg3GuardEntry(LT_STS_OutOfMemory,
                       [&] { return m_mosaic ? m_mosaic->readBegin(scene) : LT_STS_MG3_BadState; });
}

LT_STATUS MG3CompositeImageReader::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  return mg3GuardEntry(LT_STS_OutOfMemory,
                       [&] { return m_mosaic ? m_mosaic->readStrip(buffer, stripScene) : LT_STS_MG3_BadState; });
}

LT_STATUS MG3CompositeImageReader::decodeEnd() {
  // Ending with no mosaic succeeds, unlike beginning or reading a strip.
  return mg3GuardEntry(LT_STS_OutOfMemory, [&] { return m_mosaic ? m_mosaic->readEnd() : LT_STS_Success; });
}

void MG3CompositeImageReader::getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const {
  const MG3Version v = m_container->getVersion();
  major = v.getMajor();
  minor = v.getMinor();
  revision = v.getRevision();
  letter = v.getLetter();
}

LT_STATUS MG3CompositeImageReader::readImageDescs(MG3FileSimpleContainer& container, std::vector<lt_uint32>& ids) {
  ids.clear();
  // Each id is recorded before its source initialises. On failure ids holds the ids up to and
  // including the failing one, in list order and unsorted.
  return mg3GuardEntry(LT_STS_OutOfMemory, [&] {
    for (const MG3ImageDesc& image : container.getImageList()) {
      const lt_uint32 id = image.getImageID();
      ids.push_back(id);
      MG3FileSimpleImageSource source(&container, id);
      const LT_STATUS sts = source.initialize();
      if (!LT_SUCCESS(sts)) return sts;
    }
    // Sorted only once every source has initialised.
    std::sort(ids.begin(), ids.end());
    return LT_STS_Success;
  });
}

}  // namespace Rastrel
