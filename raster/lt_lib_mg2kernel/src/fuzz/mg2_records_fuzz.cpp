/*
 * Reads fuzz input two ways and traps when two decodes that must agree differ. Database inputs go
 * through an in-memory stream into a file database. Each subband small enough is decoded whole and
 * in strips, and the index planes are compared before they are dequantised. Record inputs build a
 * Huffman decoder from a code table, then decode one record three ways: into a bounded buffer, as
 * one rectangle, and as two halves where the bottom half resumes from the state the top half left.
 * LTUtilException is swallowed in the record path, so malformed data may fail but not crash.
 */
#include "mg2_records_fuzz.h"

#include <memory>

#include "lt_status.h"
#include "lti_io_dynamic_mem_stream.h"
#include "mg2_fileDBInfo.h"
#include "mg2_huffmanDecode.h"
#include "mg2_quantizer.h"
#include "mrsid_fields.h"
#include "test_support/mg2_subband_decode.h"

namespace Rastrel {

namespace {

// Subbands larger than this are read but not decoded (the decode's planes
// would take the harness's memory limit).
constexpr lt_int64 kMaxDecodedSamples = lt_int64{1} << 20;
// One count per code length from 1 to 16; their sum is how many symbol values follow.
constexpr std::size_t kCountBytes = 16;

void fuzzDatabase(const std::uint8_t* data, std::size_t size, std::uint8_t options, lt_int32 stripHeight) {
  LTIODynamicMemStream stream;
  // The size check keeps the uint32 casts exact. Any stream failure ends the input quietly.
  if (size >= LTIODynamicMemStream::kMaxSize || stream.initialize(static_cast<lt_uint32>(size) + 1) != LT_STS_Success ||
      stream.open() != LT_STS_Success)
    return;
  if (size != 0 && stream.write(data, static_cast<lt_uint32>(size)) != size) return;
  stream.seek(0, LTIO_SEEK_FROM_START);
  stream.close();
  // Option bits 1, 2 and 3 choose dithering, keeping the stream open and caching blocks. Bit 0 is
  // always clear here because it chose this path.
  MG2FileDBInfo db(stream, (options & 2) != 0, (options & 4) != 0, (options & 8) != 0);
  if (db.read() != LT_STS_Success) return;
  for (lt_uint32 s = 0; s < db.getNumSubbands(); ++s) {
    MG2SubbandInfo* subband = db.getSubband(s);
    if (subband == nullptr) continue;
    const LTIRect& area = subband->getSupport();
    // Empty subbands and those over 2^20 samples are skipped. The product is taken in 64 bits so
    // that large sides cannot overflow.
    if (area.isEmpty() || lt_int64{area.getWidth()} * area.getHeight() > kMaxDecodedSamples) continue;
    std::vector<TestSupport::Plane> whole;
    std::vector<TestSupport::Plane> strips;
    // One strip the height of the area is the reference; the second decode uses the input's strip
    // height of 1 to 16.
    const LT_STATUS a = TestSupport::decodeSubbandIndices(*subband, area, area.getHeight(), whole);
    const LT_STATUS b = TestSupport::decodeSubbandIndices(*subband, area, stripHeight, strips);
    if (a != LT_STS_Success || b != LT_STS_Success) continue;
    // A subband decodes to the same indices whatever the strips.
    if (whole != strips) __builtin_trap();
    const MG2Quantizer quantizer(area, subband->getDitherOffsets());
    std::vector<float> values(whole[0].size());
    // Dequantising is run only for its checks on hostile indices; the values are thrown away.
    for (const TestSupport::Plane& plane : whole) quantizer.dequantize(values.data(), plane.data(), 0.75f);
  }
}

void fuzzRecord(const std::uint8_t* data, std::size_t size) {
  // Layout: two size bytes, 16 counts, the code values, then the record. For example, counts
  // summing to 10 put the values at bytes 18 to 27 and the record from byte 28.
  if (size < kCountBytes + 2) return;
  std::size_t codes = 0;
  for (std::size_t i = 0; i < kCountBytes; ++i) codes += data[2 + i];
  const std::size_t valuesAt = 2 + kCountBytes;
  if (codes > size - valuesAt) return;
  // The decoder reads up to two bytes past a record: the buffer holds them.
  std::vector<lt_uint8> record(data + valuesAt + codes, data + size);
  const lt_uint32 recordSize = static_cast<lt_uint32>(record.size());
  record.resize(record.size() + 2, 0);
  try {
    const MG2HuffmanDecoder decoder(data + 2, data + valuesAt);
    // At most 1 + 16 × data[0] symbols, so a long record stops at the bound.
    std::vector<lt_int16> out(1 + data[0] * 16u);
    lt_uint32 count = 0;
    decoder.decodeRecord(record.data(), recordSize, out.data(), static_cast<lt_uint32>(out.size()), count);
    // Sides of 1 to 32, placed at (3, 5) so that the offsets are not zero; data[0] = 7 gives width
    // 8.
    const lt_int32 width = 1 + (data[0] & 31);
    const lt_int32 height = 1 + (data[1] & 31);
    const LTIRect rect(3, 5, 3 + width - 1, 5 + height - 1);
    std::vector<lt_int32> whole(static_cast<std::size_t>(width) * height, 0);
    decoder.decodeRegion(record.data(), recordSize, whole.data(), rect, rect, nullptr);
    // Two halves, the second resumed where the first stopped.
    const lt_int32 split = 5 + height / 2;
    const LTIRect top(3, 5, rect.lRight.x, split - 1);
    const LTIRect bottom(3, split, rect.lRight.x, rect.lRight.y);
    std::vector<lt_int32> halves(whole.size(), 0);
    std::unique_ptr<HDDecodeState> state;
    if (!top.isEmpty()) state = decoder.decodeRegion(record.data(), recordSize, halves.data(), rect, top, nullptr);
    // Rows are stored one after another, so the bottom half starts after the top's width × height
    // values.
    decoder.decodeRegion(record.data(), recordSize, halves.data() + (top.isEmpty() ? 0 : top.getWidth() * top.getHeight()),
                         rect, bottom, state.get());
    if (whole != halves) __builtin_trap();
  } catch (const LTUtilException&) {
  }
}

}  // namespace

void mg2FuzzRecords(const std::uint8_t* data, std::size_t size) {
  // Bit 0 of the first byte chooses the path; the second byte gives a strip height of 1 to 16.
  if (size < 2) return;
  if ((data[0] & 1) == 0)
    fuzzDatabase(data + 2, size - 2, data[0], 1 + data[1] % 16);
  else
    fuzzRecord(data + 1, size - 1);
}

std::size_t mg2FuzzRecordsMutate(std::uint8_t* data, std::size_t size, std::size_t, unsigned seed) {
  // Database inputs only: the file follows the two choice bytes.
  if (size < 2 || (data[0] & 1) != 0) return 0;
  // Returning 0 leaves record inputs to the default mutator; database fields are found starting
  // past the two choice bytes.
  return mutateFuzzFields(data, size, mrsidFields(data, size, 2), seed);
}

}  // namespace Rastrel
