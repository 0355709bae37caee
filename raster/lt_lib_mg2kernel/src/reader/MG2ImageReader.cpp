/*
 * Opens a generation-2 image for reading. Initialisation opens the stream briefly to read the
 * classical metadata, then reads the subband database through a buffered stream, then sets
 * dimensions, geo data, pixel type, dynamic range and magnification limits from the database and
 * metadata. Each read makes a decoder over the database, once, and keeps it; begin, strip and end
 * are passed on to it. Magnifications become levels, and levels outside the signed 8-bit range are
 * refused. Top-level entries run inside mg2GuardEntry, so exceptions come back as statuses.
 */
#include "MG2ImageReader.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "lt_file_utils.h"
#include "lt_math.h"
#include "lt_status_data.h"
#include "lti_io_buffered_stream.h"
#include "lti_io_stream_utils.h"
#include "lti_metadata_acc.h"
#include "lti_metadata_reader.h"
#include "lti_scene.h"
#include "mg2_decoder.h"
#include "mg2_fileDBInfo.h"

namespace Rastrel {
namespace {

// Largest finite float, used as the float32 upper range and as the clamp bound.
constexpr double kMaxFloat = 3.4028234663852886e38;

// Turns an allocation failure during the copy into an LTUtilException carrying the out-of-memory
// status.
template <class T>
std::unique_ptr<T> makeOrThrow(const T& value) {
  try {
    return std::make_unique<T>(value);
  } catch (const std::bad_alloc&) {
    throw LTUtilException(LT_STS_OutOfMemory);
  }
}

// Level of a magnification within what the readers' signed 8-bit levels
// hold; 2020 outside.
LT_STATUS levelOf(double mag, lt_int32& level) {
  // A level of 127 is refused along with anything below −127 or above 126.
  level = magToLevel(mag);
  return level >= -127 && level <= 126 ? LT_STS_Success : LT_STS_MG3_Overflow;
}

}  // namespace

// Exhausted memory while constructing becomes LTUtilException(8).
MG2ImageReader::MG2ImageReader(const LTFileSpec& fileSpec, bool useWorldFile, int32_t usageOption1,
                               int32_t usageOption2) try
    : MrSIDImageReaderBase(usageOption1, usageOption2, useWorldFile),
      m_fileSpec(makeOrThrow(fileSpec)),
      m_ownsStream(true) {
} catch (const std::bad_alloc&) {
  throw LTUtilException(LT_STS_OutOfMemory);
}

MG2ImageReader::MG2ImageReader(LTIOStreamInf* stream, LTIOStreamInf* worldFileStream, int32_t usageOption1,
                               int32_t usageOption2) try
    : MrSIDImageReaderBase(usageOption1, usageOption2, worldFileStream != nullptr),
      m_stream(stream),
      m_worldFileStream(worldFileStream) {
} catch (const std::bad_alloc&) {
  throw LTUtilException(LT_STS_OutOfMemory);
}

// The decoder borrows the database, so it is destroyed first; the stream is deleted only if this
// reader opened it.
MG2ImageReader::~MG2ImageReader() {
  m_decoder.reset();
  m_db.reset();
  if (m_ownsStream && m_stream != nullptr) LTIOStreamUtils::closeAndDelete(m_stream);
}

LT_STATUS MG2ImageReader::initialize() {
  // Exceptions thrown by any step, not only allocation failures, come back as the out-of-memory
  // status unless they carry their own.
  return mg2GuardEntry(LT_STS_OutOfMemory, [&] { return initializeSteps(); });
}

LT_STATUS MG2ImageReader::initializeSteps() {
  LT_STATUS status = MrSIDImageReaderBase::initialize();
  if (!LT_SUCCESS(status)) return status;
  // Only the file-spec constructor owns its stream, which is opened here by path.
  if (m_ownsStream && m_stream == nullptr) {
    status = openOwnStream();
    if (!LT_SUCCESS(status)) return status;
  }
  if (m_stream == nullptr) return LT_STS_MrSID_CannotOpenFile;
  // The stream is open only while the metadata is read; the database opens it again itself.
  m_stream->open();
  status = readMetadata();
  m_stream->close();
  if (!LT_SUCCESS(status)) return status;
  // Dithering is on unless the metadata carries the no-dither tag, so the tag must be read before
  // the database.
  m_dithered = !getMetadata().has(LTI_METADATA_TAG_IMAGE__NO_DITHER);
  status = readDatabase();
  if (!LT_SUCCESS(status)) return status;
  status = setUp();
  // An owned stream is closed when set-up fails after the database opened it.
  if (!LT_SUCCESS(status) && m_ownsStream) m_stream->close();
  return status;
}

LT_STATUS MG2ImageReader::openOwnStream() {
  if (!m_fileSpec) return LT_STS_MrSID_CannotOpenFile;
  m_stream = LTIOStreamUtils::openReadOnlyStreamBySize(*m_fileSpec);
  if (m_stream != nullptr) return LT_STS_Success;
  LTUtilStatusData::beginStatus(LT_STS_MrSID_CannotOpenFile);
  LTUtilStatusData::addFileSpec(*m_fileSpec);
  LTUtilStatusData::endStatus();
  return LT_STS_MrSID_CannotOpenFile;
}

// The classical metadata block the main header points at, when it begins
// with 0xFF 0xD1; a damaged block leaves what could be read.
LT_STATUS MG2ImageReader::readMetadata() {
  // The main header is read from offset 0; an offset of 0 means there is no metadata block.
  if (!LT_SUCCESS(m_stream->seek(0, LTIO_SEEK_FROM_START))) return LT_STS_MrSID_BadLookupTable;
  lt_uint32 offset = 0;
  const LT_STATUS status = MG2FileDBInfo::readMetadataOffset(*m_stream, offset);
  if (!LT_SUCCESS(status)) return status;
  if (offset == 0) return LT_STS_Success;
  if (!LT_SUCCESS(m_stream->seek(offset, LTIO_SEEK_FROM_START))) return LT_STS_MrSID_BadLookupTable;
  lt_uint8 marker[2] = {0, 0};
  if (m_stream->read(marker, 2) != 2) return LT_STS_MrSID_BadLookupTable;
  // A block without this marker is ignored rather than treated as an error.
  if (marker[0] != 0xFF || marker[1] != 0xD1) return LT_STS_Success;
  LTIMetadataClassicalReader reader(getWritableMetadata(), *m_stream);
  reader.read();
  return LT_STS_Success;
}

LT_STATUS MG2ImageReader::readDatabase() {
  // Usage option 2 equal to 2 keeps the stream open, and usage option 1 equal to 4 caches blocks.
  const bool keepOpen = getUsageOption2() == 2;
  const bool cacheBlocks = getUsageOption1() == 4;
  return mg2GuardEntry(LT_STS_MrSID_ReadFailed, [&] {
    // Headers, block tables and records are small reads at scattered
    // positions: through blocks they cost one system call per block.
    m_buffered = std::make_unique<LTIOBufferedStream>(m_stream, false);
    auto db = std::make_unique<MG2FileDBInfo>(*m_buffered, m_dithered, keepOpen, cacheBlocks);
    LT_STATUS status = db->openStream();
    // After opening, the buffered stream is rewound to the file start, because the database read
    // begins there.
    if (LT_SUCCESS(status) && !LT_SUCCESS(m_buffered->seek(0, LTIO_SEEK_FROM_START))) status = LT_STS_MG2_StreamFailed;
    if (LT_SUCCESS(status)) status = db->read();
    // Only a fully read database is kept, so m_db being set means initialisation got this far.
    if (LT_SUCCESS(status)) m_db = std::move(db);
    return status;
  });
}

LT_STATUS MG2ImageReader::setUp() {
  const LTIRect& support = m_db->getSupport();
  // A support with negative extent is clamped to 0 × 0 rather than wrapping to a huge unsigned
  // value.
  LT_STATUS status = setDimensions(static_cast<uint32_t>(std::max(0, support.getWidth())),
                                   static_cast<uint32_t>(std::max(0, support.getHeight())));
  if (!LT_SUCCESS(status)) return status;
  if (!LT_SUCCESS(status = readGeoCoordFromMetadata())) return status;
  bool found = false;
  status = readWorldFile(m_fileSpec.get(), m_worldFileStream, found);
  // The world-file stream is used only once; it is cleared whether or not a world file was found.
  m_worldFileStream = nullptr;
  if (!LT_SUCCESS(status)) return status;
  if (!LT_SUCCESS(status = setPixelProperties())) return status;
  const int32_t levels = getNumLevels();
  // Up to 2^20, as far as the sizes stay within what Java's int holds.
  if (!LT_SUCCESS(status = setMagnificationRange(levelToMag(levels), fittingMaxMagnification(getWidth(), getHeight()))))
    return status;
  if (m_fileSpec && !LT_SUCCESS(status = setName(m_fileSpec->getUtf8Path()))) return status;
  return writeGeoCoordToMetadata();
}

LT_STATUS MG2ImageReader::setPixelProperties() {
  LTIMetadataAcc metadata(getWritableMetadata());
  LTIDataType dataType = LTI_DATATYPE_UINT8;
  LT_STATUS status = LT_STS_Success;
  // With no data-type tag the samples default to 8-bit.
  if (getMetadata().has(LTI_METADATA_TAG_IMAGE__DATA_TYPE) && !LT_SUCCESS(status = metadata.getDataType(dataType)))
    return status;
  bool found = false;
  double minimum = 0.0;
  double maximum = 0.0;
  // The found flag is ignored; a maximum left at 0 is replaced later by the type's full range.
  readDynamicRangeMetadata(found, minimum, maximum);

  const lt_uint32 numBands = m_db->getNumBands();
  LTIColorSpace colorSpace = LTI_COLORSPACE_INVALID;
  if (getMetadata().has(LTI_METADATA_TAG_IMAGE__COLOR_SCHEME)) {
    if (!LT_SUCCESS(status = metadata.getColorSpace(colorSpace))) return status;
  } else if (numBands == 1) {
    colorSpace = LTI_COLORSPACE_GRAYSCALE;
  } else if (numBands == 3) {
    colorSpace = LTI_COLORSPACE_RGB;
  } else if (numBands == 4) {
    colorSpace = LTI_COLORSPACE_CMYK;
  }
  // A band count not given by a colour tag must be 1, 3 or 4, and any count must fit the pixel's
  // 16-bit band count.
  if (colorSpace == LTI_COLORSPACE_INVALID || numBands == 0 || numBands > 0xFFFF)
    return LT_STS_MrSID_UnsupportedColorSpace;
  if (dataType == LTI_DATATYPE_INVALID) return LT_STS_MrSID_UnsupportedDataType;

  LTIPixelLookupTable* table = nullptr;
  if (!LT_SUCCESS(status = readPixelLookupTable(getMetadata(), table))) return status;
  // The reader only borrows the table, so it is freed here on every path out.
  std::unique_ptr<LTIPixelLookupTable> ownedTable(table);
  if (!LT_SUCCESS(status = setPixelLookupTable(ownedTable.get()))) return status;

  LTIPixel pixel(colorSpace, static_cast<uint16_t>(numBands), dataType);
  uint8_t bits = 0;
  // Each band gets the same precision from the metadata.
  getPrecisionFromMetadata(dataType, bits);
  for (uint16_t b = 0; b < pixel.getNumBands(); ++b) pixel.getSample(b).setPrecision(bits);
  LTIPixel* defaultPixel = nullptr;
  LTIPixel* transparentPixel = nullptr;
  status = readDynamicRangePixels(getMetadata(), pixel, defaultPixel, transparentPixel);
  // Owned before the status is checked, so a partial result is freed on failure.
  std::unique_ptr<LTIPixel> ownedDefault(defaultPixel), ownedTransparent(transparentPixel);
  if (!LT_SUCCESS(status)) return status;
  if (!LT_SUCCESS(status = setDefaultDataPixel(ownedDefault.get()))) return status;
  if (!LT_SUCCESS(status = setTransparentDataPixel(ownedTransparent.get()))) return status;
  if (!LT_SUCCESS(status = setPixelProps(pixel))) return status;
  return setRange(pixel, minimum, maximum);
}

// The dynamic range from the metadata, else the data type's full range.
LT_STATUS MG2ImageReader::setRange(const LTIPixel& pixel, double minimum, double maximum) {
  const LTIDataType type = pixel.getDataType();
  // For example, uint16 with no stored range becomes 0 to 65535.
  if (maximum == 0.0) {
    if (type == LTI_DATATYPE_UINT8) {
      maximum = 255.0;
    } else if (type == LTI_DATATYPE_UINT16) {
      maximum = 65535.0;
    } else if (type == LTI_DATATYPE_FLOAT32) {
      maximum = kMaxFloat;
    } else {
      return LT_STS_MrSID_UnsupportedDataType;
    }
  }
  // NaN becomes 0 and other values are clamped to 0 through the type maximum, so the integer casts
  // stay in range.
  const auto clampTo = [](double v, double hi) { return std::isnan(v) ? 0.0 : std::min(std::max(v, 0.0), hi); };
  LTIPixel low(pixel), high(pixel);
  if (type == LTI_DATATYPE_UINT8) {
    low.fillSamplesUint8(static_cast<uint8_t>(clampTo(minimum, 255.0)));
    high.fillSamplesUint8(static_cast<uint8_t>(clampTo(maximum, 255.0)));
  } else if (type == LTI_DATATYPE_UINT16) {
    low.fillSamplesUint16(static_cast<uint16_t>(clampTo(minimum, 65535.0)));
    high.fillSamplesUint16(static_cast<uint16_t>(clampTo(maximum, 65535.0)));
  } else if (type == LTI_DATATYPE_FLOAT32) {
    // Float ranges may be negative; only infinities and out-of-range values are clamped to
    // ±kMaxFloat.
    const auto toFloat = [](double v) { return static_cast<float>(std::max(-kMaxFloat, std::min(kMaxFloat, v))); };
    low.fillSamplesFloat32(toFloat(minimum));
    high.fillSamplesFloat32(toFloat(maximum));
  }
  return setDynamicRange(low, high);
}

LT_STATUS MG2ImageReader::getDimsAtMag(double mag, uint32_t& width, uint32_t& height) const {
  // Asked before initialisation succeeded.
  if (!m_db) return LT_STS_MG3_BadState;
  LT_STATUS status = checkMagnification(mag);
  if (!LT_SUCCESS(status)) return status;
  lt_int32 level = 0;
  status = levelOf(mag, level);
  if (!LT_SUCCESS(status)) return status;
  const LTIRect support = m_db->getSupport();
  // A negative level enlarges the image, so the shifted sides are checked for overflow.
  if (level < 0 && (LTMath::shiftOverflows(support.getWidth(), level) ||
                    LTMath::shiftOverflows(support.getHeight(), level)))
    return LT_STS_MG3_Overflow;
  // Any non-empty image is one pixel at such a reduction, and the shift itself would go beyond 64
  // bits.
  if (level > 62) {
    width = support.isEmpty() ? 0 : 1;
    height = width;
    return LT_STS_Success;
  }
  lt_uint32 w = 0;
  lt_uint32 h = 0;
  m_db->getDimsAtLevel(level, w, h);
  if (!LT_SUCCESS(status = checkDims(w, h))) return status;
  width = w;
  height = h;
  return LT_STS_Success;
}

LT_STATUS MG2ImageReader::dimAtMag(double dim, double mag, bool roundUp, double& result) const {
  lt_int32 level = 0;
  const LT_STATUS status = levelOf(mag, level);
  if (!LT_SUCCESS(status)) return status;
  // The dimension is rounded to an integer and shifted by the level; at level 2, 1001 gives 250
  // when rounded down and 251 when rounded up.
  const lt_int32 n = roundToInt(dim);
  if (LTMath::shiftOverflows(n, level)) return LT_STS_MG3_Overflow;
  result = roundUp ? LTMath::ceilShiftRight(n, level) : LTMath::floorShiftRight(n, level);
  return LT_STS_Success;
}

LT_STATUS MG2ImageReader::getDimAtMagFloor(double dim, double mag, double& result) const {
  return dimAtMag(dim, mag, false, result);
}

LT_STATUS MG2ImageReader::getDimAtMagCeil(double dim, double mag, double& result) const {
  return dimAtMag(dim, mag, true, result);
}

int64_t MG2ImageReader::getFileSize() const {
  // With no stream the size comes from the file spec, or −1 when there is neither.
  if (m_stream == nullptr) return m_fileSpec ? LTFileUtils::getFileSize(*m_fileSpec) : -1;
  if (m_stream->isOpen()) return LTIOStreamUtils::getStreamLength(*m_stream);
  // A closed stream is opened only to measure its length and is then closed again.
  m_stream->open();
  const lt_int64 length = LTIOStreamUtils::getStreamLength(*m_stream);
  m_stream->close();
  return length;
}

LT_STATUS MG2ImageReader::setStripHeight(uint32_t stripHeight) {
  // A strip height of 0 is refused and the previous height stays in place.
  if (stripHeight == 0) return LT_STS_Failure;
  m_stripHeight = stripHeight;
  return LT_STS_Success;
}

LT_STATUS MG2ImageReader::decodeBegin(const LTIScene& scene) {
  if (!m_db) return LT_STS_MG3_BadState;
  // The decoder is made on the first read and kept, so its carried-over rows and restart state can
  // continue a read that starts on the next row.
  if (!m_decoder) {
    const LT_STATUS status = mg2GuardEntry(LT_STS_MG2_DecoderException, [&] {
      auto decoder = std::make_unique<MG2Decoder>(*m_db, getInterruptDelegate());
      const LT_STATUS sts = decoder->init();
      if (LT_SUCCESS(sts)) m_decoder = std::move(decoder);
      return sts;
    });
    if (!LT_SUCCESS(status)) return status;
  }
  const LTIRect rect(scene.getUpperLeftCol(), scene.getUpperLeftRow(), scene.getLowerRightCol(),
                     scene.getLowerRightRow());
  lt_int32 level = magToLevel(scene.getMag());
  LTIRect grid;
  lt_int32 decodingLevel = 0;
  // The scene in pixel coordinates becomes grid support at the decoding level chosen by the
  // database, which may differ from the requested level.
  const LT_STATUS status = m_db->getSceneSupport(rect, level, grid, decodingLevel);
  if (!LT_SUCCESS(status)) return status;
  return m_decoder->decodeBegin(grid, decodingLevel, m_stripHeight);
}

LT_STATUS MG2ImageReader::decodeStrip(LTISceneBuffer& buffer, const LTIScene&) {
  return m_decoder ? m_decoder->decodeStrip(buffer) : LT_STS_MG3_BadState;
}

// Ending with no decoder is a no-op that succeeds.
LT_STATUS MG2ImageReader::decodeEnd() { return m_decoder ? m_decoder->decodeEnd() : LT_STS_Success; }

uint8_t MG2ImageReader::getNumLevels() const {
  if (!m_db) return 0;
  // Levels past the database's offset, clamped to 0 through 255; 10 levels with an offset of 2
  // give 8.
  const lt_int64 levels = lt_int64{m_db->getNumLevels()} - m_db->getLevelOffset();
  return static_cast<uint8_t>(std::min<lt_int64>(std::max<lt_int64>(levels, 0), 255));
}

void MG2ImageReader::getVersion(uint8_t& major, uint8_t& minor, uint8_t& revision, char& letter) const {
  major = minor = revision = 0;
  // The letter is always 0, because the database version has only three numbers.
  letter = 0;
  if (!m_db) return;
  major = m_db->getVersion()[0];
  minor = m_db->getVersion()[1];
  revision = m_db->getVersion()[2];
}

}  // namespace Rastrel
