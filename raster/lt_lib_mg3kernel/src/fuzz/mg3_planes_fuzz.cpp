/*
 * Decodes a scene from a fuzz input with no container around it. The first 12 bytes fix the image
 * geometry, the strip height and the scene, and the rest are plane records. FuzzPlaneSource splits
 * these records into groups and hands the groups to subblocks in turn. decodeScene builds a fresh
 * FuzzTool over that shared source, reads the scene, and flattens its samples into bytes;
 * mg3FuzzPlanes runs it twice and traps if the statuses or the bytes differ. mg3FuzzPlanesMutate
 * lists the header bytes and each record's fields for mutateFuzzFields to change.
 */
#include "mg3_planes_fuzz.h"

#include <memory>

#include "lt_math.h"
#include "lti_scene.h"
#include "lti_scene_buffer.h"
#include "mg3_decoder_tool.h"
#include "mg3_image_info.h"
#include "mrsid_fields.h"

namespace Rastrel {

namespace {

constexpr std::size_t kHeaderBytes = 12;
// The flags of a no-plane record still apply, so a record of 255 with bit 7 set closes a group
// without adding a plane to it.
constexpr lt_uint8 kNoPlane = 255;

// data points into the fuzz input itself, so the input must outlive the plane source.
struct PlaneRecord {
  lt_uint8 plane;
  bool bypass;
  const lt_uint8* data;
  std::size_t length;
};

// The plane records of the input, grouped into subblocks.
class FuzzPlaneSource : public MG3SubblockPlaneSource {
 public:
  // m_firstSubblock holds running totals: subbands of 1, 3 and 3 subblocks give 0, 1 and 4.
  // m_groups starts with one empty group, so it is never empty. Fewer than 4 trailing bytes are
  // ignored.
  FuzzPlaneSource(const lt_uint8* data, std::size_t size, const MG3ImageInfo& info) : m_bands(info.getNumBands()) {
    lt_uint64 first = 0;
    for (lt_uint32 subband = 0; subband < info.getNumSubbands(); ++subband) {
      m_firstSubblock.push_back(first);
      first += info.getNumSubblocks(subband);
    }
    m_groups.emplace_back();
    std::size_t at = 0;
    while (at + 4 <= size) {
      const lt_uint8 flags = data[at + 1];
      // Length bytes 0x01 0x2C give 300, cut to the bytes that remain after the record's 4-byte
      // head, so a truncated last record keeps what is left.
      const std::size_t length = std::min<std::size_t>((std::size_t{data[at + 2]} << 8) | data[at + 3], size - at - 4);
      if (data[at] != kNoPlane) m_groups.back().push_back({data[at], (flags & 1) != 0, data + at + 4, length});
      at += 4 + length;
      // Bit 7 opens the next group, so an input whose last record has bit 7 set ends with an empty
      // group, and subblocks mapped to it get no planes.
      if ((flags & 0x80) != 0) m_groups.emplace_back();
    }
  }

  // A subband past the table returns success without touching any view. Otherwise the group is
  // picked round-robin: with 3 groups, subband 1 starting at 1 and index 4 take group (1+4) % 3 =
  // 2.
  LT_STATUS readSubblockPlanes(lt_uint8 subband, lt_uint32 index, MG3PlaneView* planes) override {
    if (subband >= m_firstSubblock.size()) return LT_STS_Success;
    const std::vector<PlaneRecord>& group = m_groups[(m_firstSubblock[subband] + index) % m_groups.size()];
    for (const PlaneRecord& r : group) {
      // The modulo puts every plane byte into a valid band. When two records hit the same slot,
      // the later one wins; slots that no record names are left as the caller set them.
      const lt_uint32 band = (r.plane / MG3_PLANES_PER_BAND) % m_bands;
      MG3PlaneView& view = planes[band * MG3_PLANES_PER_BAND + r.plane % MG3_PLANES_PER_BAND];
      view.data = r.data;
      view.length = r.length;
      view.hasData = true;
      view.useBypass = r.bypass;
    }
    return LT_STS_Success;
  }

 private:
  lt_uint16 m_bands;
  std::vector<lt_uint64> m_firstSubblock;  // per subband: the image's subblocks before it
  std::vector<std::vector<PlaneRecord>> m_groups;
};

class FuzzTool : public MG3DecoderTool {
 public:
  // The plane source is set in the constructor, so the tool's initialize() already reads planes
  // through it.
  FuzzTool(const MG3ImageInfo& info, MG3SubblockPlaneSource& planes) : MG3DecoderTool(info, nullptr) {
    setPlaneSource(&planes);
  }
};

// The scene's samples as bytes, or the failing status.
LT_STATUS decodeScene(const MG3ImageInfo& info, MG3SubblockPlaneSource& planes, lt_uint32 stripHeight,
                      const lt_uint8* header, std::vector<lt_uint8>& out) {
  FuzzTool tool(info, planes);
  LT_STATUS sts = tool.initialize();
  if (!LT_SUCCESS(sts)) return sts;
  tool.setStripHeight(stripHeight);
  // The magnification is 1 / 2^k with k = header[11] % (levels + 1); for example, 2 levels and a
  // byte of 7 give k = 1 and a magnification of 0.5.
  const double mag = 1.0 / (1 << (header[11] % (info.getNumLevels() + 1)));
  uint32_t width = 0;
  uint32_t height = 0;
  sts = tool.getDimsAtMag(mag, width, height);
  if (!LT_SUCCESS(sts) || width == 0 || height == 0) return sts;
  // The low nibble of header[10] picks x and the high nibble picks y, each reduced modulo the
  // dimensions. The scene runs to the right and bottom edges, so it is never empty.
  const uint32_t x = (header[10] & 15) % width;
  const uint32_t y = (header[10] >> 4) % height;
  const LTIScene scene(x, y, width - x, height - y, mag);
  LTISceneBuffer buffer(*tool.getPixelProps(), width - x, height - y, nullptr);
  sts = tool.read(scene, buffer);
  if (!LT_SUCCESS(sts)) return sts;
  const uint32_t sampleBytes = tool.getPixelProps()->getDataType() == LTI_DATATYPE_UINT8 ? 1 : 2;
  // Samples are written row by row, band-interleaved within each pixel, so the two decodes can be
  // compared byte for byte.
  for (uint32_t row = 0; row < height - y; ++row)
    for (uint32_t col = 0; col < width - x; ++col)
      for (uint16_t band = 0; band < tool.getNumBands(); ++band) {
        const auto* p = static_cast<const lt_uint8*>(buffer.getWindowBandPosition(col, row, band));
        out.insert(out.end(), p, p + sampleBytes);
      }
  return LT_STS_Success;
}

}  // namespace

void mg3FuzzPlanes(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return;
  // Images up to 64 x 64: room for every subblock size and level count, small
  // enough to decode thousands of inputs a second.
  const lt_uint32 width = 1 + ((lt_uint32{data[0]} << 8 | data[1]) % 64);
  // For example, bytes 0x01 0x00 give 256 % 64 = 0, so the height is 1.
  const lt_uint32 height = 1 + ((lt_uint32{data[2]} << 8 | data[3]) % 64);
  const lt_uint8 levels = data[4] % 7;
  const lt_uint16 bands = 1 + data[5] % 4;
  // The subblock size is 4, 8, 16, 32 or 64.
  const lt_uint16 subblock = static_cast<lt_uint16>(4u << (data[6] % 5));
  const lt_int32 dataType = (data[7] & 1) != 0 ? 7 : 5;
  const lt_int32 colourSpace = bands == 3 ? 10 : (bands == 4 ? 11 : 1);
  // Inputs whose geometry fails the check are dropped before any decoding.
  if (!MG3ImageInfo::isGeometryValid(width, height, levels, subblock, bands, 32)) return;
  const MG3ImageInfo info(0, width, height, levels, bands, 32, subblock, dataType, 0, dataType == 5 ? 255 : 65535,
                          colourSpace, 0, data[8] % 16, 0, 0, 1, 0, false, 5, 0);
  FuzzPlaneSource planes(data + kHeaderBytes, size - kHeaderBytes, info);
  const lt_uint32 stripHeight = 1 + data[9] % 64;
  std::vector<lt_uint8> first;
  std::vector<lt_uint8> second;
  // Both decodes read from the one plane source, but each builds its own tool.
  const LT_STATUS a = decodeScene(info, planes, stripHeight, data, first);
  const LT_STATUS b = decodeScene(info, planes, stripHeight, data, second);
  // Decoding is deterministic: the same planes give the same outcome.
  if (a != b || first != second) __builtin_trap();
}

// Inputs shorter than the header are left alone and 0 is returned. The field list is capped at 64,
// and records are walked by their raw lengths: 10 header fields plus 3 fields a record allow at
// most 18 records.
std::size_t mg3FuzzPlanesMutate(std::uint8_t* data, std::size_t size, std::size_t, unsigned seed) {
  if (size < kHeaderBytes) return 0;
  // The image's width and height, its choice bytes, then each record's
  // plane, flags and 16-bit length.
  std::vector<FuzzField> fields{{0, 2}, {2, 2}};
  for (std::size_t at = 4; at < kHeaderBytes; ++at) fields.push_back({at, 1});
  for (std::size_t at = kHeaderBytes; at + 4 <= size && fields.size() < 64;
       at += 4 + ((std::size_t{data[at + 2]} << 8) | data[at + 3])) {
    fields.push_back({at, 1});
    fields.push_back({at + 1, 1});
    fields.push_back({at + 2, 2});
  }
  return mutateFuzzFields(data, size, fields, seed);
}

}  // namespace Rastrel
