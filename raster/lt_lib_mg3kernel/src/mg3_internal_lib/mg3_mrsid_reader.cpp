/*
 * Chooses and builds the inner reader for a MrSID image. createMG3Reader opens a stream when only
 * a file spec is given, builds a file container over it, and then makes either a composite reader
 * or a single-image reader. createMG2Reader makes a generation-2 reader over the stream or the
 * file. Each inner reader is handed to the base together with its kind before it is initialized,
 * so the base owns it even when initialization fails. The typed getters cast by that recorded
 * kind. Both create hooks run inside mg3GuardEntry with an out-of-memory status.
 */
#include "mg3_mrsid_reader.h"

#include <new>
#include <vector>

#include "MG2ImageReader.h"
#include "lt_status_data.h"
#include "lti_io_stream_utils.h"
#include "mg3_composite_image_reader.h"
#include "mg3_container.h"
#include "mg3_decoder_tool.h"
#include "mg3_single_image_reader.h"

namespace Rastrel {

namespace {

// Several images, or one embedded generation-2 image (which has no
// generation-3 image source to find its id through), are read as a mosaic.
bool usesComposite(const MG3FileSimpleContainer& container) {
  // Several images always go to the composite reader.
  if (container.hasMultipleImages()) return true;
  const std::vector<MG3ImageDesc>& images = container.getImageList();
  // This also covers exactly one image of the embedded generation-2 type.
  return images.size() == 1 && images.front().getImageType() == MG3ImageDesc::kEmbeddedGeneration2;
}

}  // namespace

MrSIDImageReaderMG3::MrSIDImageReaderMG3(const LTFileSpec& fileSpec, bool useWorldFile, int32_t usageOption1,
                                         int32_t usageOption2)
    : MrSIDImageReader(fileSpec, useWorldFile, usageOption1, usageOption2) {}

MrSIDImageReaderMG3::MrSIDImageReaderMG3(LTIOStreamInf* imageStream, LTIOStreamInf* worldFileStream,
                                         int32_t usageOption1, int32_t usageOption2)
    : MrSIDImageReader(imageStream, worldFileStream, usageOption1, usageOption2) {}

// Drops the inner reader here, before m_container is destroyed, because the reader holds a plain
// pointer to the container.
MrSIDImageReaderMG3::~MrSIDImageReaderMG3() { adoptInnerReader(nullptr, kNoReader); }

MG2ImageReader* MrSIDImageReader::getMG2Reader() const {
  // The static_cast depends on the kind recorded when the reader was adopted; any other kind gives
  // null.
  return getKind() == kMG2Reader ? static_cast<MG2ImageReader*>(getInnerReader()) : nullptr;
}

MG3SingleImageReader* MrSIDImageReader::getMG3SingleImageReader() const {
  return getKind() == kMG3SingleReader ? static_cast<MG3SingleImageReader*>(getInnerReader()) : nullptr;
}

MG3CompositeImageReader* MrSIDImageReader::getMG3CompositeImageReader() const {
  return getKind() == kMG3CompositeReader ? static_cast<MG3CompositeImageReader*>(getInnerReader()) : nullptr;
}

LT_STATUS MrSIDImageReaderMG3::createMG3Reader() {
  return mg3GuardEntry(LT_STS_OutOfMemory, [&] { return makeReader(); });
}

LT_STATUS MrSIDImageReaderMG3::createMG2Reader() {
  return mg3GuardEntry(LT_STS_OutOfMemory, [&]() -> LT_STATUS {
    std::unique_ptr<MG2ImageReader> reader;
    if (getImageStream() != nullptr) {
      // An image stream takes precedence over a file spec.
      reader.reset(new MG2ImageReader(getImageStream(), getWorldFileStream(), getUsageOption1(), getUsageOption2()));
    } else if (getFileSpec() != nullptr) {
      reader.reset(new MG2ImageReader(*getFileSpec(), getUseWorldFile(), getUsageOption1(), getUsageOption2()));
    } else {
      return LT_STS_MrSID_NotMrSID;
    }
    MG2ImageReader* inner = reader.get();
    // The reader is adopted before initialize, so inner stays valid and owned by the base even if
    // initialize fails.
    adoptInnerReader(std::move(reader), kMG2Reader);
    return inner->initialize();
  });
}

LT_STATUS MrSIDImageReaderMG3::makeReader() {
  LTIOStreamInf* stream = getImageStream();
  if (stream == nullptr && getFileSpec() != nullptr) {
    stream = LTIOStreamUtils::openReadOnlyStreamBySize(*getFileSpec());
    // On failure the status data records the file spec, and no container is made.
    if (stream == nullptr) {
      LTUtilStatusData::beginStatus(LT_STS_MrSID_CannotOpenFile);
      LTUtilStatusData::addFileSpec(*getFileSpec());
      LTUtilStatusData::endStatus();
      return LT_STS_MrSID_CannotOpenFile;
    }
    // The base takes the opened stream, so it outlives the container that reads it.
    adoptImageStream(stream);
  }
  // Reached only when there is neither an image stream nor a file spec.
  if (stream == nullptr) return LT_STS_MrSID_NotMrSID;
  // The container's second argument is 1 exactly when the second usage option is 2, and 0
  // otherwise.
  m_container.reset(new MG3FileSimpleContainer(stream, getUsageOption2() == 2 ? 1 : 0));
  LT_STATUS sts = m_container->initialize();
  // A failed container initialization stops before any inner reader is made.
  if (!LT_SUCCESS(sts)) return sts;
  if (usesComposite(*m_container)) {
    std::unique_ptr<MG3CompositeImageReader> reader(new MG3CompositeImageReader(
        m_container.get(), nullptr, 0, getWorldFileStream(), getUsageOption1(), getUsageOption2()));
    MG3CompositeImageReader* inner = reader.get();
    adoptInnerReader(std::move(reader), kMG3CompositeReader);
    return inner->initialize();
  }
  std::vector<lt_uint32> ids;
  // The stream is open only while the image descriptions are read; the open result is not checked.
  m_container->openStream();
  sts = MG3CompositeImageReader::readImageDescs(*m_container, ids);
  m_container->closeStream();
  if (!LT_SUCCESS(sts)) return sts;
  // A container listing no image.
  if (ids.empty()) return LT_STS_MG3_NotFound;
  // Reads the first id that readImageDescs returned.
  std::unique_ptr<MG3SingleImageReader> reader(new MG3SingleImageReader(
      m_container.get(), ids.front(), getWorldFileStream(), getUsageOption1(), getUsageOption2()));
  MG3SingleImageReader* inner = reader.get();
  adoptInnerReader(std::move(reader), kMG3SingleReader);
  return inner->initialize();
}

}  // namespace Rastrel
