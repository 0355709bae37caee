/*
 * Reads one image of a file container. initialize runs the base initialization and then setUp.
 * setUp builds the image source and takes from it the size, pixel type, metadata, special pixels,
 * dynamic range, position, lookup table, magnification range and strip height; any failing step
 * ends it. Decoding objects are built only on the first decodeBegin: a plane source over the image
 * source, then a decoder tool over the plane source. decodeStrip and decodeEnd forward to that
 * tool. Each object refers to the one built before it, so they are destroyed in the reverse order.
 */
#include "mg3_single_image_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "lt_math.h"
#include "lti_geo_coord.h"
#include "lti_io_stream_utils.h"
#include "lti_metadata_reader.h"
#include "lti_pixel.h"
#include "mg3_file_decoder_tool.h"
#include "mg3_image_source.h"
#include "mg3_metadata.h"
#include "mg3_plane_source.h"

namespace Rastrel {

namespace {

// The memory model of the plane source from the first usage option.
lt_int32 memoryModelFor(int32_t usageOption1) {
  switch (usageOption1) {
    // Usage options 3 and 4 both give model 2. Any value outside 1..4 gives 0, which
    // createDecoderTool refuses.
    case 1: return 4;
    case 2: return 3;
    case 3:
    case 4: return 2;
    default: return 0;
  }
}

}  // namespace

MG3SingleImageReader::MG3SingleImageReader(MG3FileSimpleContainer* container, lt_uint32 imageID,
                                           LTIOStreamInf* worldFileStream, int32_t usageOption1,
                                           int32_t usageOption2)
    : MrSIDImageReaderBase(usageOption1, usageOption2, worldFileStream != nullptr),
      m_container(container),
      m_imageID(imageID),
      m_worldFileStream(worldFileStream) {}

MG3SingleImageReader::~MG3SingleImageReader() {
  // Destroys the objects newest first: the decoder tool uses the plane source, and the plane
  // source holds a pointer to the image source.
  m_decoderTool.reset();
  m_planeSource.reset();
  m_imageSource.reset();
}

LT_STATUS MG3SingleImageReader::initialize() {
  return mg3GuardEntry(LT_STS_OutOfMemory, [&] {
    LT_STATUS sts = MrSIDImageReaderBase::initialize();
    // With a null container, setUp is skipped and the call gives BadState.
    if (LT_SUCCESS(sts)) sts = m_container != nullptr ? setUp() : LT_STS_MG3_BadState;
    // Cleared on every path, so the world file stream, which this reader does not own, is read
    // only during initialization.
    m_worldFileStream = nullptr;
    return sts;
  });
}

LT_STATUS MG3SingleImageReader::createImageSource() {
  // nothrow new, so a failed allocation gives OutOfMemory instead of throwing.
  std::unique_ptr<MG3FileSimpleImageSource> source(new (std::nothrow)
                                                        MG3FileSimpleImageSource(m_container, m_imageID));
  if (!source) return LT_STS_OutOfMemory;
  const LT_STATUS sts = source->initialize();
  // The source is kept only when it initializes; otherwise it is destroyed and m_imageSource stays
  // empty.
  if (LT_SUCCESS(sts)) m_imageSource = std::move(source);
  return sts;
}

LT_STATUS MG3SingleImageReader::setUp() {
  LT_STATUS sts = createImageSource();
  if (!LT_SUCCESS(sts)) return sts;
  const MG3ImageInfo& info = *m_imageSource->getImageInfo();
  // These are the source's sizes, which come from the support rectangle when the image has virtual
  // support.
  if (!LT_SUCCESS(sts = setDimensions(m_imageSource->getWidth(), m_imageSource->getHeight()))) return sts;
  const auto colorSpace = static_cast<LTIColorSpace>(mg3ToLTIColorSpace(info.getColorSpaceCode()));
  const lt_uint32 spaceBands = mg3ColorSpaceBands(info.getColorSpaceCode());
  // A band count other than the colour space's would have strips read past
  // their end.
  if (colorSpace == LTI_COLORSPACE_INVALID || (spaceBands != 0 && spaceBands != info.getNumBands())) return 50601;
  const auto dataType = static_cast<LTIDataType>(mg3ToLTIDataType(info.getDataTypeCode()));
  if (dataType == LTI_DATATYPE_INVALID) return 50602;
  // Read before the pixel is built, so that precision and dynamic-range metadata are available to
  // the steps below.
  if (!LT_SUCCESS(sts = readMetadataBlock())) return sts;
  LTIPixel pixel(colorSpace, m_imageSource->getNumBands(), dataType);
  uint8_t bits = 0;
  // A precision is applied to every band, and only when the metadata gives a nonzero bit count.
  if (LT_SUCCESS(getPrecisionFromMetadata(dataType, bits)) && bits != 0)
    for (uint16_t b = 0; b < pixel.getNumBands(); ++b) pixel.getSample(b).setPrecision(bits);
  if (!LT_SUCCESS(sts = setPixelProps(pixel))) return sts;
  if (!LT_SUCCESS(sts = setSpecialPixels(pixel))) return sts;
  if (!LT_SUCCESS(sts = setRange(pixel))) return sts;
  if (!LT_SUCCESS(sts = setGeoPosition())) return sts;
  if (m_worldFileStream != nullptr) {
    bool found = false;
    // The world file is read after the file's own georeferencing has been set.
    if (!LT_SUCCESS(sts = readWorldFile(nullptr, m_worldFileStream, found))) return sts;
  }
  LTIPixelLookupTable* table = nullptr;
  if (!LT_SUCCESS(sts = readPixelLookupTable(getMetadata(), table))) return sts;
  // This reader owns the table and frees it on return; setPixelLookupTable is given only the
  // pointer.
  std::unique_ptr<LTIPixelLookupTable> owned(table);
  if (!LT_SUCCESS(sts = setPixelLookupTable(owned.get()))) return sts;
  // Up to 2^20, as far as the sizes stay within what Java's int holds.
  if (!LT_SUCCESS(sts = setMagnificationRange(levelToMag(m_imageSource->getNumLevels()),
                                              fittingMaxMagnification(getWidth(), getHeight()))))
    return sts;
  // Calls the base setter directly, because no decoder tool exists yet for the override to update.
  if (!LT_SUCCESS(sts = LTIImageReader::setStripHeight(64))) return sts;
  return writeGeoCoordToMetadata();
}

// The image's classical metadata block, when it has one.
LT_STATUS MG3SingleImageReader::readMetadataBlock() {
  MG3ContainerMetadata* metadata = m_container->getMetadataSupport();
  // Subtype 1 matches MG3_METADATA_CLASSICAL.
  const MG3MetadataDesc desc(1, 0, m_imageID);
  // A missing block, or no metadata support, is not an error.
  if (metadata == nullptr || !metadata->hasMetadata(desc)) return LT_STS_Success;
  LTIOStreamInf* stream = LTIOStreamUtils::createDynamicMemStream();
  if (stream == nullptr) return 50605;
  LT_STATUS sts = metadata->readMetadata(desc, *stream);
  // Rewinds so the classical reader starts at the first byte written.
  if (LT_SUCCESS(sts)) sts = stream->seek(0, LTIO_SEEK_FROM_START);
  if (LT_SUCCESS(sts)) {
    LTIMetadataClassicalReader reader(getWritableMetadata(), *stream);
    sts = reader.read();
  }
  LTIOStreamUtils::closeAndDelete(stream);
  return sts;
}

// Default-data and transparent-data pixels: the metadata's, else those of
// the georeferencing data.
LT_STATUS MG3SingleImageReader::setSpecialPixels(const LTIPixel& pixel) {
  LTIPixel* defaultPixel = nullptr;
  LTIPixel* transparentPixel = nullptr;
  LT_STATUS sts = readDynamicRangePixels(getMetadata(), pixel, defaultPixel, transparentPixel);
  // Ownership is taken before the status is checked, so the pixels are freed on failure too.
  std::unique_ptr<LTIPixel> ownedDefault(defaultPixel), ownedTransparent(transparentPixel);
  if (!LT_SUCCESS(sts)) return sts;
  // Copies the georeferencing's pixel only when the metadata gave none.
  if (!ownedDefault && m_imageSource->getDefaultDataPixel() != nullptr)
    ownedDefault.reset(new LTIPixel(*m_imageSource->getDefaultDataPixel()));
  if (!ownedTransparent && m_imageSource->getTransparentDataPixel() != nullptr)
    ownedTransparent.reset(new LTIPixel(*m_imageSource->getTransparentDataPixel()));
  // A null pointer here means the image has no such pixel.
  if (!LT_SUCCESS(sts = setDefaultDataPixel(ownedDefault.get()))) return sts;
  return setTransparentDataPixel(ownedTransparent.get());
}

namespace {

// An end of the dynamic range as a sample of type T: the file's value
// clamped into the type's values (its own end for a value that is no number).
template <class T>
T rangeEnd(double value, bool upper) {
  const double lowest = std::numeric_limits<T>::min();
  const double highest = std::numeric_limits<T>::max();
  // For the integer types used here, min() is the lowest value. Example for uint8_t: 300 gives
  // 255, -5 gives 0, and NaN as the upper end gives 255.
  if (std::isnan(value)) return static_cast<T>(upper ? highest : lowest);
  return static_cast<T>(std::min(std::max(value, lowest), highest));
}

}  // namespace

// The dynamic range of 8- and 16-bit data from the header (or the
// metadata's window and level); 32-bit data keep their type's full range.
LT_STATUS MG3SingleImageReader::setRange(const LTIPixel& pixel) {
  const MG3ImageInfo& info = *m_imageSource->getImageInfo();
  double minimum = info.getDynamicRangeMin();
  double maximum = info.getDynamicRangeMax();
  bool found = false;
  readDynamicRangeMetadata(found, minimum, maximum);
  LTIPixel low(pixel), high(pixel);
  switch (pixel.getDataType()) {
    case LTI_DATATYPE_UINT8:
      low.fillSamplesUint8(rangeEnd<uint8_t>(minimum, false));
      high.fillSamplesUint8(rangeEnd<uint8_t>(maximum, true));
      break;
    case LTI_DATATYPE_SINT8:
      low.fillSamplesSint8(rangeEnd<int8_t>(minimum, false));
      high.fillSamplesSint8(rangeEnd<int8_t>(maximum, true));
      break;
    case LTI_DATATYPE_UINT16:
      low.fillSamplesUint16(rangeEnd<uint16_t>(minimum, false));
      high.fillSamplesUint16(rangeEnd<uint16_t>(maximum, true));
      break;
    case LTI_DATATYPE_SINT16:
      low.fillSamplesSint16(rangeEnd<int16_t>(minimum, false));
      high.fillSamplesSint16(rangeEnd<int16_t>(maximum, true));
      break;
    // Other data types return success without setting any dynamic range.
    default: return LT_STS_Success;
  }
  return setDynamicRange(low, high);
}

LT_STATUS MG3SingleImageReader::setGeoPosition() {
  LT_STATUS sts = readGeoCoordFromMetadata();
  // A metadata read error is returned. Without georeferencing data, the position read from the
  // metadata stays as it is.
  if (!LT_SUCCESS(sts) || !m_imageSource->hasGeoData()) return sts;
  // Starts from the existing coordinate, or from a default one when there is none.
  LTIGeoCoord geo = getGeoCoord() != nullptr ? *getGeoCoord() : LTIGeoCoord();
  geo.setValues(m_imageSource->getXUL(), m_imageSource->getYUL(), m_imageSource->getXRes(),
                -std::fabs(m_imageSource->getYRes()), 0, 0);
  return setGeoCoord(geo);
}

LT_STATUS MG3SingleImageReader::createDecoderTool() {
  // Once built, the tool is reused by later decodeBegin calls.
  if (m_decoderTool) return LT_STS_Success;
  if (!m_imageSource) return LT_STS_MG3_BadState;
  const lt_int32 model = memoryModelFor(getUsageOption1());
  // Usage options outside 1..4 are refused here.
  if (model == 0) return 50603;
  // An image the decoder cannot read is refused before the plane source
  // makes its tables, which are sized by the band and plane counts.
  const MG3ImageInfo* info = m_imageSource->getImageInfo();
  if (info == nullptr) return LT_STS_MG3_BadState;
  if (!mg3IsDecodable(*info)) return LT_STS_MG3_NotFound;
  // The plane source keeps a plain pointer to the image source.
  m_planeSource.reset(new MG3FileSimplePlaneSource(m_imageSource.get(), model));
  LT_STATUS sts = m_planeSource->initialize();
  if (LT_SUCCESS(sts)) {
    m_decoderTool.reset(new MG3FileSimpleDecoderTool(*m_planeSource));
    sts = m_decoderTool->initialize();
    // The tool takes the reader's current strip height.
    if (LT_SUCCESS(sts)) sts = m_decoderTool->setStripHeight(getStripHeight());
  }
  if (!LT_SUCCESS(sts)) {
    // A later read tries again from the start.
    m_decoderTool.reset();
    m_planeSource.reset();
    return sts;
  }
  m_decoderTool->setProgressDelegate(getProgressDelegate());
  m_decoderTool->setInterruptDelegate(getInterruptDelegate());
  return LT_STS_Success;
}

LT_STATUS MG3SingleImageReader::decodeBegin(const LTIScene& scene) {
  return mg3GuardEntry(LT_STS_MG3_OutOfMemory, [&] {
    LT_STATUS sts = createDecoderTool();
    if (LT_SUCCESS(sts)) sts = m_decoderTool->readBegin(scene);
    return sts;
  });
}

LT_STATUS MG3SingleImageReader::decodeStrip(LTISceneBuffer& buffer, const LTIScene& stripScene) {
  return mg3GuardEntry(LT_STS_MG3_OutOfMemory, [&] {
    // Without a decoder tool, meaning decodeBegin has not succeeded, the call gives NotFound.
    return m_decoderTool ? m_decoderTool->readStrip(buffer, stripScene) : LT_STS_MG3_NotFound;
  });
}

LT_STATUS MG3SingleImageReader::decodeEnd() {
  return mg3GuardEntry(LT_STS_MG3_OutOfMemory,
                 [&] { return m_decoderTool ? m_decoderTool->readEnd() : LT_STS_Success; });
}

LT_STATUS MG3SingleImageReader::setStripHeight(uint32_t stripHeight) {
  LT_STATUS sts = LTIImageReader::setStripHeight(stripHeight);
  // Forwarded only when a tool exists; a tool built later picks up the height through
  // getStripHeight.
  if (LT_SUCCESS(sts) && m_decoderTool) sts = m_decoderTool->setStripHeight(stripHeight);
  return sts;
}

LT_STATUS MG3SingleImageReader::getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const {
  if (!m_imageSource) return LT_STS_MG3_BadState;
  LT_STATUS sts = checkMagnification(mag);
  if (!LT_SUCCESS(sts)) return sts;
  const lt_int32 level = magToLevel(mag);
  // A level below the 8-bit range gives Overflow, and one above it is clamped to 127.
  if (level < -128) return LT_STS_MG3_Overflow;
  lt_uint32 w = 0;
  lt_uint32 h = 0;
  sts = m_imageSource->getDimsAtLevel(static_cast<lt_int8>(std::min<lt_int32>(level, 127)), w, h);
  // The output sizes are written only after both steps succeed.
  if (!LT_SUCCESS(sts) || !LT_SUCCESS(sts = checkDims(w, h))) return sts;
  width = w;
  height = h;
  return LT_STS_Success;
}

LT_STATUS MG3SingleImageReader::getDimAtMagFloor(double dim, double mag, double& result) const {
  return mg3DimAtMag(dim, mag, false, result);
}

LT_STATUS MG3SingleImageReader::getDimAtMagCeil(double dim, double mag, double& result) const {
  // The negated test also rejects NaN.
  if (!(dim >= 0.0)) return LT_STS_MG3_NotFound;
  return mg3DimAtMag(dim, mag, true, result);
}

lt_int32 MG3SingleImageReader::getMemoryModel() const {
  // Gives 0 until the decoder objects have been built.
  return m_planeSource ? m_planeSource->getMemoryModel() : 0;
}

uint8_t MG3SingleImageReader::getNumLevels() const { return m_imageSource ? m_imageSource->getNumLevels() : 0; }

void MG3SingleImageReader::getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const {
  const MG3Version v = m_container->getVersion();
  major = v.getMajor();
  minor = v.getMinor();
  revision = v.getRevision();
  letter = v.getLetter();
}

}  // namespace Rastrel
