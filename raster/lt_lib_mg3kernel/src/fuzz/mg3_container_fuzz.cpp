#include "mg3_container_fuzz.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "lti_io_dynamic_mem_stream.h"
#include "lti_io_stream_utils.h"
#include "mg3_image_source.h"
#include "mg3_plane_source.h"
#include "mrsid_fields.h"

namespace Rastrel {

namespace {

void drain(LTIOStreamInf& stream) {
  if (stream.open() != LT_STS_Success) return;
  lt_uint8 buffer[4096];
  while (stream.read(buffer, sizeof buffer) == sizeof buffer) {
  }
  stream.close();
}

// What one input may spend on plane reads, in plane entries touched: a read
// clears one entry per band and plane, a range query looks up one subblock
// per member. Inputs declaring many planes get fewer reads, so that no input
// costs more than a real read of a few thousand subblocks would.
class WorkBudget {
 public:
  bool spend(lt_uint64 units) {
    if (units > m_left) return false;
    m_left -= units;
    return true;
  }

 private:
  lt_uint64 m_left = lt_uint64{1} << 20;
};

// Builds the plane source under the full and the partial table and reads
// subblocks through a client: every one of small images, as many as the
// budget allows of large ones.
void exercisePlanes(MG3FileSimpleImageSource& source, WorkBudget& budget) {
  const MG3ImageInfo& info = *source.getImageInfo();
  const lt_uint64 entries = lt_uint64{info.getNumBands()} * info.getNumPlanes();
  if (entries == 0 || entries > 65536) return;
  for (lt_int32 model : {2, 3}) {
    MG3FileSimplePlaneSource planes(&source, model);
    if (planes.initialize() != LT_STS_Success) continue;
    std::unique_ptr<MG3PlaneStoreClient> client(planes.createStoreClient());
    if (!client) continue;
    std::unique_ptr<MG3PlaneData[]> data(new MG3PlaneData[entries]);
    for (lt_uint32 subband = 0; subband < info.getNumSubbands(); ++subband) {
      const lt_uint32 count = info.getNumSubblocks(subband);
      if (count == 0) continue;
      // A range query costs a lookup per subblock: ranges as long as a read's.
      const lt_uint32 range = std::min<lt_uint32>(count, 4096);
      if (!budget.spend(range)) return;
      client->hasPlaneData(static_cast<lt_uint8>(subband), 0, range - 1);
      for (lt_uint32 i = 0; i < count && budget.spend(entries + 1); ++i) {
        client->readPlaneData(static_cast<lt_uint8>(subband), i, data.get());
        client->hasPlaneData(static_cast<lt_uint8>(subband), i, i);
      }
    }
  }
}

void exerciseImage(MG3FileSimpleContainer& container, lt_uint32 imageID, WorkBudget& budget) {
  MG3FileSimpleImageSource source(&container, imageID);
  if (source.initialize() != LT_STS_Success) return;
  for (int level = -2; level <= source.getNumLevels() + 1; ++level) {
    lt_uint32 width = 0;
    lt_uint32 height = 0;
    source.getDimsAtLevel(static_cast<lt_int8>(level), width, height);
    LTIRect out;
    source.mapRectToLevel(LTIRect(0, 0, 99, 49), static_cast<lt_int8>(level), out);
  }
  const MG3ImageInfo& info = *source.getImageInfo();
  info.getDynamicRangeBits();
  // Every subblock's place in small images.
  for (lt_uint32 subband = 0; subband < info.getNumSubbands(); ++subband) {
    const lt_uint32 count = info.getNumSubblocks(subband);
    for (lt_uint32 i = 0; i < count && i < 64; ++i) {
      LTIRect rect;
      info.getSubblockRect(subband, i, rect);
    }
  }
  exercisePlanes(source, budget);
}

void exerciseMetadata(MG3FileSimpleContainer& container) {
  MG3ContainerMetadata* metadata = container.getMetadataSupport();
  const std::vector<MG3MetadataDesc>* descs = metadata->getMetadataDescs();
  if (descs == nullptr) return;
  container.openStream();
  for (auto it = descs->begin(); it != descs->end(); ++it) {
    LTIOStreamInf* stream = LTIOStreamUtils::createDynamicMemStream();
    if (stream == nullptr) continue;
    metadata->readMetadata(*it, *stream);
    LTIOStreamUtils::closeAndDelete(&stream);
    for (lt_int32 colorSpace : {1, 5, 10, 11, 4}) {
      MG3GeorefData georef;
      bool found = false;
      metadata->readGeorefData((*it).getImageID(), found, georef, colorSpace);
    }
  }
  container.closeStream();
}

}  // namespace

void mg3FuzzContainer(const std::uint8_t* data, std::size_t size) {
  if (size > LTIODynamicMemStream::kMaxSize - 1) return;
  LTIODynamicMemStream stream;
  if (stream.initialize(static_cast<lt_uint32>(size) + 1) != LT_STS_Success || stream.open() != LT_STS_Success) return;
  if (size != 0 && stream.write(data, static_cast<lt_uint32>(size)) != size) return;
  stream.close();
  MG3FileSimpleContainer container(&stream, static_cast<lt_uint8>(size % 3));
  if (container.initialize() != LT_STS_Success) return;
  const std::vector<MG3ImageDesc> images = container.getImageList();
  WorkBudget budget;
  for (const MG3ImageDesc& image : images) {
    if (image.getImageType() == MG3ImageDesc::kGeneration3) exerciseImage(container, image.getImageID(), budget);
    LTIOStreamInf* mg2 = nullptr;
    if (container.getMG2Stream(image.getImageID(), mg2) == LT_STS_Success && mg2 != nullptr) drain(*mg2);
    delete mg2;
  }
  exerciseMetadata(container);
  container.getFileSize();
}

std::size_t mg3FuzzContainerMutate(std::uint8_t* data, std::size_t size, std::size_t, unsigned seed) {
  return mutateFuzzFields(data, size, mrsidFields(data, size, 0), seed);
}

}  // namespace Rastrel
