/*
 * Reads MrSID headers and metadata for every MrSID reader; an instance only stores the two usage
 * options. Generation detection reads the first eight bytes of a stream and then rewinds it. The
 * static helpers turn metadata records into a lookup table, special pixels, a dynamic range and a
 * geo-coordinate. They report problems as status codes, catching memory and library exceptions.
 * New objects reach the caller only after every step has succeeded, so a failure leaves the
 * outputs null.
 */
#include "lti_mrsid_image_reader_base.h"

#include "lti_geotiff_metadata.h"
#include "lti_metadata_acc.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace Rastrel {

MrSIDImageReaderBase::MrSIDImageReaderBase(int32_t usageOption1, int32_t usageOption2, bool useWorldFile)
    : LTIGeoImageReader(useWorldFile), m_usageOption1(usageOption1), m_usageOption2(usageOption2) {}

namespace {

// Checks the four magic bytes, then reads the fifth as the version. Version byte 1 or 2 gives
// generation 2 and 3 gives generation 3; any other value, such as 4, is refused. The last three
// bytes are not examined.
LT_STATUS generationFromHeader(const lt_uint8 (&header)[8], int32_t& generation) {
  if (std::memcmp(header, "msid", 4) != 0) return LT_STS_MrSID_NotMrSID;
  switch (header[4]) {
    case 1: case 2: generation = 2; return LT_STS_Success;
    case 3: generation = 3; return LT_STS_Success;
    default: return LT_STS_MrSID_NotMrSID;
  }
}

}  // namespace

LT_STATUS MrSIDImageReaderBase::detectGeneration(LTIOStreamInf& stream, int32_t& generation) {
  // Cleared first, so every failing path leaves the generation at 0.
  generation = 0;
  lt_uint8 header[8] = {};
  LT_STATUS status = LT_STS_Success;
  if (stream.read(header, sizeof header) != sizeof header) {
    status = stream.getLastError();
    // A short read whose stream reports no error still fails, so a truncated header never passes
    // as a MrSID file.
    if (status == LT_STS_Success) status = LT_STS_Failure;
  } else {
    status = generationFromHeader(header, generation);
  }
  // The rewind happens on every path. A read or header failure takes precedence over the seek's
  // status; a failed seek is reported only when detection succeeded.
  const LT_STATUS seekStatus = stream.seek(0, LTIO_SEEK_FROM_START);
  return status != LT_STS_Success ? status : seekStatus;
}

LT_STATUS MrSIDImageReaderBase::detectGeneration(const LTFileSpec& fileSpec, int32_t& generation) {
  generation = 0;
  LTIOStreamInf* stream = LTIOStreamUtils::openReadOnlyFile64Stream(fileSpec);
  // A file that cannot be opened is reported as not MrSID, not as an I/O error.
  if (stream == nullptr) return LT_STS_MrSID_NotMrSID;
  const LT_STATUS status = detectGeneration(*stream, generation);
  // The private stream is closed and deleted whatever detection returned.
  LTIOStreamUtils::closeAndDelete(stream);
  return status;
}

namespace {

// Only 8-bit and 16-bit unsigned and 32-bit float records map to a table type; any other record
// type is refused by the caller.
bool lookupTableDataType(LTIMetadataDataType recordType, LTIDataType& dataType) {
  switch (recordType) {
    case LTI_METADATA_DATATYPE_UINT8: dataType = LTI_DATATYPE_UINT8; return true;
    case LTI_METADATA_DATATYPE_UINT16: dataType = LTI_DATATYPE_UINT16; return true;
    case LTI_METADATA_DATATYPE_FLOAT32: dataType = LTI_DATATYPE_FLOAT32; return true;
    default: return false;
  }
}

}  // namespace

LT_STATUS MrSIDImageReaderBase::readPixelLookupTable(const LTIMetadataDatabase& database,
                                                     LTIPixelLookupTable*& table) {
  table = nullptr;
  // An absent record is not an error: success with a null table.
  if (!database.has(LTI_METADATA_TAG_IMAGE__INPUT_LUT)) return LT_STS_Success;
  const LTIMetadataRecord* record = nullptr;
  const LT_STATUS status = database.get(LTI_METADATA_TAG_IMAGE__INPUT_LUT, record);
  if (status != LT_STS_Success) return status;
  if (!record->isArray()) return LT_STS_MrSID_BadLookupTable;
  LTIDataType dataType = LTI_DATATYPE_INVALID;
  if (!lookupTableDataType(record->getDataType(), dataType)) return LT_STS_MrSID_UnsupportedDataType;
  uint32_t numDims = 0;
  const uint32_t* dims = nullptr;
  const void* values = record->getArrayData(numDims, dims);
  // The record must be a two-dimensional array of 1 or 3 bands with at least one entry. For
  // example, dims {3, 256} make an RGB table of 256 entries, while {2, 256} or {3, 0} are refused.
  if (numDims != 2 || (dims[0] != 1 && dims[0] != 3) || dims[1] == 0) return LT_STS_MrSID_UnsupportedDataType;
  const uint16_t numBands = static_cast<uint16_t>(dims[0]);
  // A one-band table is grey: the RGB colour space has three samples.
  const LTIColorSpace colorSpace = numBands == 1 ? LTI_COLORSPACE_GRAYSCALE : LTI_COLORSPACE_RGB;
  // Exceptions from building the pixel or the table become status codes. The output is assigned
  // only after setTable, so any failure leaves it null.
  try {
    const LTIPixel pixel(colorSpace, numBands, dataType);
    auto made = std::make_unique<LTIPixelLookupTable>(pixel, dims[1]);
    // The record holds the values band after band, as the table does.
    made->setTable(values);
    table = made.release();
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  return LT_STS_Success;
}

namespace {

using PixelReader = LT_STATUS (LTIMetadataAcc::*)(LTIPixel&) const;

// One special pixel: null when the metadata does not record it.
LT_STATUS readSpecialPixel(const LTIMetadataAcc& access, PixelReader readPixel, const LTIPixel& pixelProps,
                           std::unique_ptr<LTIPixel>& pixel) {
  try {
    // Starts from the pixel properties with every sample at its minimum before the metadata values
    // are read into it.
    pixel = std::make_unique<LTIPixel>(pixelProps);
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  pixel->setValuesToMin();
  const LT_STATUS status = (access.*readPixel)(*pixel);
  if (status == LT_STS_Success) return status;
  // A pixel that was not read is dropped. Only "not found" counts as success (leaving it null);
  // any other error is passed up.
  pixel.reset();
  return status == LT_STS_MetadataNotFound ? LT_STS_Success : status;
}

}  // namespace

LT_STATUS MrSIDImageReaderBase::readSpecialPixels(const LTIMetadataDatabase& database, const LTIPixel& pixelProps,
                                                  LTIPixel*& defaultDataPixel, LTIPixel*& transparentDataPixel) {
  defaultDataPixel = nullptr;
  transparentDataPixel = nullptr;
  // The accessor only reads here; it takes the database as writable.
  const LTIMetadataAcc access(const_cast<LTIMetadataDatabase&>(database));
  std::unique_ptr<LTIPixel> defaultData;
  std::unique_ptr<LTIPixel> transparentData;
  LT_STATUS status = readSpecialPixel(access, &LTIMetadataAcc::getDefaultDataPixel, pixelProps, defaultData);
  // The transparent pixel is read only when the default-data pixel succeeded.
  if (status == LT_STS_Success)
    status = readSpecialPixel(access, &LTIMetadataAcc::getTransparentDataPixel, pixelProps, transparentData);
  // On failure the holders delete whatever pixel was already made, so both outputs stay null.
  if (status != LT_STS_Success) return status;
  defaultDataPixel = defaultData.release();
  transparentDataPixel = transparentData.release();
  return LT_STS_Success;
}

LT_STATUS MrSIDImageReaderBase::readDynamicRangeMetadata(bool& found, double& minimum, double& maximum) const {
  found = false;
  const LTIMetadataDatabase& database = getMetadata();
  // Both the window and the level record are needed; with only one, the result is success with
  // found false and the outputs unchanged.
  if (!database.has(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_WINDOW) ||
      !database.has(LTI_METADATA_TAG_IMAGE__DYNAMIC_RANGE_LEVEL))
    return LT_STS_Success;
  double low = 0.0;
  double high = 0.0;
  const LT_STATUS status =
      LTIMetadataAcc(const_cast<LTIMetadataDatabase&>(database)).getDynamicRange(low, high);
  // Locals take the accessor's values, so a failed read leaves minimum and maximum as they were.
  if (status != LT_STS_Success) return status;
  minimum = low;
  maximum = high;
  found = true;
  return LT_STS_Success;
}

namespace {

// A WKT derived from the records: GeoTIFF keys first, then an EPSG code,
// then IMG projection records. Every failure only leaves the text out: no
// metadata may keep an image from opening.
std::unique_ptr<char, decltype(&std::free)> deriveWKT(const LTIMetadataDatabase& metadata) {
  char* wkt = nullptr;
  // A failed conversion resets the text to null so the next source is tried.
  if (LTIGeoTIFFMetadata::hasGeoTIFFKeys(metadata) &&
      LTIGeoTIFFMetadata::metadataToWKT(metadata, wkt) != LT_STS_Success)
    wkt = nullptr;
  if (wkt == nullptr && LTIGeoTIFFMetadata::hasEPSGCode(metadata) &&
      LTIGeoTIFFMetadata::epsgToWKT(metadata, wkt) != LT_STS_Success)
    wkt = nullptr;
  if (wkt == nullptr && LTIGeoTIFFMetadata::hasIMGProjection(metadata) &&
      LTIGeoTIFFMetadata::imgProjectionToWKT(metadata, wkt) != LT_STS_Success)
    wkt = nullptr;
  // The holder releases the text with std::free when it goes.
  return {wkt, &std::free};
}

}  // namespace

LT_STATUS MrSIDImageReaderBase::readGeoCoordFromMetadata() {
  // Starts from the image's current geo-coordinate (or a default one), so the metadata changes
  // only the fields it records.
  LTIGeoCoord geo = getGeoCoord() != nullptr ? *getGeoCoord() : LTIGeoCoord();
  bool found = false;
  const LT_STATUS status = geo.readMetadata(getMetadata(), found);
  // Tags that are absent or incomplete give success without touching the image's geo-coordinate.
  if (status != LT_STS_Success || !found) return status;
  // A WKT read from the tags is kept; only a missing one is derived.
  if (geo.getWKT() == nullptr) {
    try {
      const auto wkt = deriveWKT(getMetadata());
      if (wkt != nullptr) geo.setWKT(wkt.get());
    } catch (const std::exception&) {
      // Memory ran out while deriving: the geo-coordinate goes without a WKT.
    }
  }
  return setGeoCoord(geo);
}

LT_STATUS MrSIDImageReaderBase::writeGeoCoordToMetadata() {
  // Without a geo-coordinate there is nothing to write: status 1.
  if (getGeoCoord() == nullptr) return LT_STS_Failure;
  return getGeoCoord()->writeMetadata(getWritableMetadata());
}

}  // namespace Rastrel
