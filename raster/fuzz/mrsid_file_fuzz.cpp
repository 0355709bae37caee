/*
 * Runs one input through an MrSIDImageReaderMG3. The whole input, including its last eight bytes,
 * is copied into a memory stream, and the reader is built on that stream with options taken from
 * those eight bytes. If the reader initializes, its properties, metadata and georeferencing are
 * queried and the results discarded. Then two scenes are each decoded twice, and any difference
 * between a scene's two decodes traps. The mutator passes the input to the field finder from
 * offset 0 and lets the field writer decide what to change.
 */
#include "mrsid_file_fuzz.h"

#include <algorithm>
#include <cstdlib>

#include "lti_geo_metadata_utils.h"
#include "lti_io_dynamic_mem_stream.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_mrsid_reader.h"
#include "mrsid_fields.h"

namespace Rastrel {

namespace {

// Scenes are cut to this many columns and rows, and to this many samples in
// all bands: the harness looks for faults, not for throughput.
constexpr uint32_t kMaxSceneSide = 384;
// 2^20 = 1,048,576 samples: a 384 x 384 scene of three bands (442,368 samples) fits whole, while
// many bands force fewer rows.
constexpr uint64_t kMaxSceneSamples = uint64_t{1} << 20;

// Views the input's last eight bytes, and at() wraps its index modulo 8. Bytes 0 to 3 drive the
// first scene and bytes 4 to 7 the second. Byte 7 also picks the reader's options, so those
// options and the second scene's size are not independent.
struct Choices {
  const std::uint8_t* bytes;  // eight of them
  std::uint8_t at(std::size_t i) const { return bytes[i % 8]; }
};

void readProperties(const MrSIDImageReader& reader) {
  uint32_t width = 0;
  uint32_t height = 0;
  // Zero, negative and very small magnifications sit beside the usual ones, so the dimension
  // helpers also get inputs outside their normal range.
  for (double mag : {1.0, 0.5, 2.0, 1.0 / 1024, 0.0, -1.0}) {
    reader.getDimsAtMag(mag, width, height);
    double dim = 0;
    reader.getDimAtMagFloor(reader.getWidth(), mag, dim);
    reader.getDimAtMagCeil(reader.getHeight(), mag, dim);
  }
  uint8_t major = 0, minor = 0, revision = 0;
  char letter = 0;
  reader.getVersion(major, minor, revision, letter);
  reader.getNumLevels();
  reader.getFileSize();
  reader.getUncompressedSize();
  reader.isFullDynamicRange();
  std::unique_ptr<LTIPixel> background(reader.createBackgroundPixel());
  double x = 0, y = 0;
  for (int32_t position = 1; position <= 9; ++position) reader.getGeoPosition(position, x, y);
}

void readMetadata(const MrSIDImageReader& reader) {
  const LTIMetadataDatabase& metadata = reader.getMetadata();
  for (uint32_t i = 0; i < metadata.getIndexCount(); ++i) {
    const LTIMetadataRecord* record = nullptr;
    if (metadata.getRecordAt(i, record) != LT_STS_Success || record == nullptr) continue;
    record->getTag();
    record->getDataSize();
    uint32_t length = 0;
    record->getVectorData(length);
  }
  metadata.getSerializedSize();
  bool found = false;
  double minimum = 0, maximum = 0;
  reader.readDynamicRangeMetadata(found, minimum, maximum);
  uint8_t bits = 0;
  reader.getPrecisionFromMetadata(reader.getDataType(), bits);
}

void readGeoreferencing(const MrSIDImageReader& reader) {
  const LTIGeoCoord* geo = reader.getGeoCoord();
  if (geo == nullptr) return;
  double x = 0, y = 0, column = 0, row = 0;
  geo->pixelToGeo(1, 2, 0.5, x, y);
  geo->geoToPixel(x, y, 0.5, column, row);
  const char* wkt = geo->getWKT();
  if (wkt == nullptr) return;
  if (LTIGeoMetadataUtils::validateWKT(wkt) != LT_STS_Success) return;
  lt_int32 code = 0;
  LTIGeoMetadataUtils::getEPSGCode(wkt, code);
  char* explanation = nullptr;
  LTIGeoMetadataUtils::explainWKT(wkt, explanation);
  std::free(explanation);
}

// The scene's samples in a buffer of their own, or the failing status.
LT_STATUS decode(MrSIDImageReader& reader, const LTIScene& scene, std::vector<std::uint8_t>& out) {
  LTISceneBuffer buffer(*reader.getPixelProps(), static_cast<uint32_t>(scene.getNumCols()),
                        static_cast<uint32_t>(scene.getNumRows()), nullptr);
  const LT_STATUS sts = reader.read(scene, buffer);
  if (!LT_SUCCESS(sts)) return sts;
  // The per-sample width assumes bands of equal size: three 8-bit bands give 3 / 3 = 1 byte. The
  // max with 1 keeps a zero band count from dividing by zero.
  const uint32_t sampleBytes = reader.getPixelProps()->getNumBytesPerPixel() / std::max<uint16_t>(1, reader.getNumBands());
  for (uint32_t row = 0; row < static_cast<uint32_t>(scene.getNumRows()); ++row)
    for (uint32_t col = 0; col < static_cast<uint32_t>(scene.getNumCols()); ++col)
      for (uint16_t band = 0; band < reader.getNumBands(); ++band) {
        // Samples are appended row by row, then column, then band, so two decodes compare byte for
        // byte whatever the buffer's own layout.
        const auto* p = static_cast<const std::uint8_t*>(buffer.getWindowBandPosition(col, row, band));
        out.insert(out.end(), p, p + sampleBytes);
      }
  return LT_STS_Success;
}

void decodeScenes(MrSIDImageReader& reader, const Choices& choices) {
  for (std::size_t s = 0; s < 2; ++s) {
    const std::uint8_t magCode = choices.at(4 * s);
    // Code 255 asks for 2x. Any other code picks 1 / 2^k with k = code mod (levels + 1), then mod
    // 16 to keep the shift small. With 3 levels, code 10 gives k = 2, which is magnification 0.25.
    const double mag = magCode == 255 ? 2.0 : 1.0 / (1 << (magCode % (reader.getNumLevels() + 1u) % 16));
    uint32_t width = 0;
    uint32_t height = 0;
    if (reader.getDimsAtMag(mag, width, height) != LT_STS_Success || width == 0 || height == 0) continue;
    const uint32_t x = choices.at(4 * s + 1) * 7u % width;
    const uint32_t y = choices.at(4 * s + 2) * 5u % height;
    // The low nibble scales the room right of x. Width 100, x 30 and nibble 15 give 1 + 69 = 70
    // columns, and nibble 0 gives 1. So x + cols never exceeds the width, even before the 384 cap.
    const uint32_t cols = std::min(kMaxSceneSide, 1 + (width - x - 1) * (choices.at(4 * s + 3) & 15) / 15);
    uint32_t rows = std::min(kMaxSceneSide, 1 + (height - y - 1) * (choices.at(4 * s + 3) >> 4) / 15);
    const uint64_t bands = std::max<uint16_t>(1, reader.getNumBands());
    if (bands > kMaxSceneSamples) continue;
    // Rows shrink until cols x rows x bands fits kMaxSceneSamples, but never below one. With
    // 10,000 bands and 384 columns the quotient is 0, so rows becomes 1 and the check below drops
    // the scene.
    rows = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(rows, kMaxSceneSamples / bands / cols)));
    if (uint64_t{cols} * rows * bands > kMaxSceneSamples) continue;
    reader.setStripHeight(1 + choices.at(4 * s + 2) % 64);
    const LTIScene scene(x, y, cols, rows, mag);
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    // The same reader decodes the scene twice in a row, so any state left by the first read shows
    // up as a difference.
    const LT_STATUS a = decode(reader, scene, first);
    const LT_STATUS b = decode(reader, scene, second);
    // Decoding is deterministic: a scene read again gives the same outcome.
    if (a != b || first != second) __builtin_trap();
  }
}

}  // namespace

void mrsidFuzzFile(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || size >= LTIODynamicMemStream::kMaxSize) return;
  const Choices choices{data + size - 8};
  LTIODynamicMemStream stream;
  if (stream.initialize(static_cast<lt_uint32>(size)) != LT_STS_Success || stream.open() != LT_STS_Success) return;
  if (stream.write(data, static_cast<lt_uint32>(size)) != size) return;
  stream.seek(0, LTIO_SEEK_FROM_START);
  // The last two constructor arguments both come from byte 7: 1 + byte mod 4, and 2 or 3 chosen by
  // bit 4.
  MrSIDImageReaderMG3 reader(&stream, nullptr, 1 + choices.at(7) % 4, (choices.at(7) & 16) != 0 ? 2 : 3);
  if (reader.initialize() != LT_STS_Success) return;
  readProperties(reader);
  readMetadata(reader);
  readGeoreferencing(reader);
  decodeScenes(reader, choices);
}

// Fields are looked for from offset 0. The maximum size goes unused because the field writer
// answers the input's own size.
std::size_t mrsidFuzzFileMutate(std::uint8_t* data, std::size_t size, std::size_t, unsigned seed) {
  return mutateFuzzFields(data, size, mrsidFields(data, size, 0), seed);
}

}  // namespace Rastrel
