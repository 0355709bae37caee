// Areas of interest in a metadata database: records under
// "IMAGE::AOI::<index>::", read and written through the typed accessors.
#include "lti_metadata_acc.h"

#include "lti_scene.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Rastrel {

namespace {

// Every AOI key starts with this text, followed by the decimal index, "::" and a field name.
constexpr char kAoiPrefix[] = "IMAGE::AOI::";
// The highest index, equal to the top of uint16_t; the index scans and the mark table in
// getAOIIndices are sized from it.
constexpr int32_t kMaxAoiIndex = 65535;

// For index 7 and field "REGION::X", this gives "IMAGE::AOI::7::REGION::X".
std::string aoiKey(uint16_t index, const char* field) {
  return kAoiPrefix + std::to_string(index) + "::" + field;
}

// Known method codes map to fixed texts; any other code is written into buffer, e.g. 5 as "unknown
// 5". The returned pointer therefore stays valid only as long as buffer does.
const char* methodText(int32_t method, std::string& buffer) {
  switch (method) {
    case 0: return "weight";
    case 1: return "shift inner";
    case 2: return "shift outer";
    default: buffer = "unknown " + std::to_string(method); return buffer.c_str();
  }
}

// Reverse of methodText for the three known texts. Anything else, including the "unknown" texts,
// reads back as -1. text must not be null.
int32_t methodOfText(const char* text) {
  if (std::strcmp(text, "shift inner") == 0) return 1;
  if (std::strcmp(text, "shift outer") == 0) return 2;
  if (std::strcmp(text, "weight") == 0) return 0;
  return -1;
}

// Sets a text record, or removes it for an empty text; nothing for none.
LT_STATUS setOptionalText(LTIMetadataAcc& acc, LTIMetadataDatabase& db, const std::string& key, const char* text) {
  if (text == nullptr) return LT_STS_Success;
  if (*text == '\0') {
    db.remove(key.c_str());
    return LT_STS_Success;
  }
  return acc.setString(key.c_str(), text);
}

// Reads an optional text; its absence is no failure and leaves the output.
LT_STATUS getOptionalText(const LTIMetadataAcc& acc, const std::string& key, const char** text) {
  if (text == nullptr) return LT_STS_Success;
  const LT_STATUS status = acc.getString(key.c_str(), *text);
  return status == LT_STS_MetadataNotFound ? LT_STS_Success : status;
}

}  // namespace

// The region vectors, method and magnification are always written. The weight is written only for
// method 0, and the overlay only when given, with its layer only when not -1. Name, comment and
// URL follow setOptionalText's rules. Writing stops at the first failure and keeps what was
// already written; a bad_alloc while building keys becomes LT_STS_OutOfMemory.
LT_STATUS LTIMetadataAcc::setAOI(uint16_t index, const double* xValues, const double* yValues, uint32_t count,
                                 double magnification, int32_t method, double weight, const char* overlay,
                                 int32_t overlayLayer, const char* name, const char* comment, const char* url) {
  if (count == 0 || xValues == nullptr || yValues == nullptr) return LT_STS_Failure;
  try {
    std::string methodBuffer;
    LT_STATUS status = setFloat64Vector(aoiKey(index, "REGION::X").c_str(), xValues, count);
    if (status == LT_STS_Success) status = setFloat64Vector(aoiKey(index, "REGION::Y").c_str(), yValues, count);
    if (status == LT_STS_Success) status = setString(aoiKey(index, "METHOD").c_str(), methodText(method, methodBuffer));
    if (status == LT_STS_Success) status = setFloat64(aoiKey(index, "MAGNIFICATION").c_str(), magnification);
    if (status == LT_STS_Success && method == 0) status = setFloat64(aoiKey(index, "WEIGHT").c_str(), weight);
    if (status == LT_STS_Success && overlay != nullptr) {
      const std::string overlayKey = aoiKey(index, "REGION::VECTOROVERLAY");
      m_db.remove(overlayKey.c_str());
      status = setString(overlayKey.c_str(), overlay);
      if (status == LT_STS_Success && overlayLayer != -1)
        status = setSint32(aoiKey(index, "REGION::VECTOROVERLAY_LAYER").c_str(), overlayLayer);
    }
    if (status == LT_STS_Success) status = setOptionalText(*this, m_db, aoiKey(index, "NAME"), name);
    if (status == LT_STS_Success) status = setOptionalText(*this, m_db, aoiKey(index, "COMMENT"), comment);
    if (status == LT_STS_Success) status = setOptionalText(*this, m_db, aoiKey(index, "URL"), url);
    return status;
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
}

// Corners go in the order (x, y), (x+w, y), (x, y+h), (x+w, y+h). For x 10, y 20, width 5 and
// height 3, xs is {10, 15, 10, 15} and ys is {20, 20, 23, 23}.
LT_STATUS LTIMetadataAcc::setAOIFromScene(uint16_t index, const LTIScene& scene, int32_t method, double weight,
                                          const char* overlay, int32_t overlayLayer, const char* name,
                                          const char* comment, const char* url) {
  const double x = scene.getX();
  const double y = scene.getY();
  const double xs[4] = {x, x + scene.getWidth(), x, x + scene.getWidth()};
  const double ys[4] = {y, y, y + scene.getHeight(), y + scene.getHeight()};
  return setAOI(index, xs, ys, 4, scene.getMag(), method, weight, overlay, overlayLayer, name, comment, url);
}

LT_STATUS LTIMetadataAcc::addAOI(uint16_t& index, const LTIScene& scene, int32_t method, double weight,
                                 const char* overlay, int32_t overlayLayer, const char* name, const char* comment,
                                 const char* url) {
  // candidate is 32-bit so the loop can pass 65535 and end; a uint16_t counter would wrap to 0 and
  // never exceed kMaxAoiIndex.
  uint32_t candidate = 0;
  for (; candidate <= kMaxAoiIndex; ++candidate) {
    LTIScene existing;
    int32_t existingMethod = 0;
    double existingWeight = 0;
    if (getAOIAsScene(static_cast<uint16_t>(candidate), existing, existingMethod, existingWeight, nullptr, nullptr,
                      nullptr, nullptr, nullptr) != LT_STS_Success)
      break;
  }
  // Reached only when all 65536 indices answered with success, so no index is free.
  if (candidate > kMaxAoiIndex) return LT_STS_Failure;
  index = static_cast<uint16_t>(candidate);
  return setAOIFromScene(index, scene, method, weight, overlay, overlayLayer, name, comment, url);
}

// X, Y, METHOD and MAGNIFICATION are required, and WEIGHT too when the method text is "weight"; a
// missing one returns its status. The overlay, its layer, name, comment and URL are optional, each
// skipped when its output pointer is null. xValues and yValues come from the vector getters. A
// bad_alloc while building keys becomes LT_STS_OutOfMemory.
LT_STATUS LTIMetadataAcc::getAOI(uint16_t index, const double*& xValues, const double*& yValues, uint32_t& count,
                                 double& magnification, int32_t& method, double& weight, const char** overlay,
                                 int32_t* overlayLayer, const char** name, const char** comment,
                                 const char** url) const {
  try {
    uint32_t xCount = 0;
    uint32_t yCount = 0;
    const char* methodName = nullptr;
    LT_STATUS status = getFloat64Vector(aoiKey(index, "REGION::X").c_str(), xValues, xCount);
    if (status == LT_STS_Success) status = getFloat64Vector(aoiKey(index, "REGION::Y").c_str(), yValues, yCount);
    if (status != LT_STS_Success) return status;
    // Both vectors are read point by point: only as many points as both hold.
    count = std::min(xCount, yCount);
    status = getString(aoiKey(index, "METHOD").c_str(), methodName);
    if (status != LT_STS_Success) return status;
    method = methodOfText(methodName);
    magnification = 1.0;
    status = getFloat64(aoiKey(index, "MAGNIFICATION").c_str(), magnification);
    if (status != LT_STS_Success) return status;
    if (method == 0) {
      weight = 0.0;
      status = getFloat64(aoiKey(index, "WEIGHT").c_str(), weight);
      if (status != LT_STS_Success) return status;
    }
    if (overlay != nullptr) {
      status = getOptionalText(*this, aoiKey(index, "REGION::VECTOROVERLAY"), overlay);
      if (status != LT_STS_Success) return status;
      // The layer is read only when the caller's value is not -1 on entry. It is reset to -1
      // first, so a missing layer record leaves -1 and is not an error.
      if (overlayLayer != nullptr && *overlayLayer != -1) {
        *overlayLayer = -1;
        status = getSint32(aoiKey(index, "REGION::VECTOROVERLAY_LAYER").c_str(), *overlayLayer);
        if (status != LT_STS_Success && status != LT_STS_MetadataNotFound) return status;
      }
    }
    status = getOptionalText(*this, aoiKey(index, "NAME"), name);
    if (status == LT_STS_Success) status = getOptionalText(*this, aoiKey(index, "COMMENT"), comment);
    if (status == LT_STS_Success) status = getOptionalText(*this, aoiKey(index, "URL"), url);
    return status;
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
}

LT_STATUS LTIMetadataAcc::getAOIAsScene(uint16_t index, LTIScene& scene, int32_t& method, double& weight,
                                        const char** overlay, int32_t* overlayLayer, const char** name,
                                        const char** comment, const char** url) const {
  const double* xs = nullptr;
  const double* ys = nullptr;
  uint32_t count = 0;
  double mag = 1.0;
  const LT_STATUS status =
      getAOI(index, xs, ys, count, mag, method, weight, overlay, overlayLayer, name, comment, url);
  if (status != LT_STS_Success) return status;
  // Checked before min_element, which would return the end pointer for an empty range.
  if (count == 0) return LT_STS_AreaNotRectangle;
  // Only setAOIFromScene's corner layout counts as a rectangle; four points in any other order
  // fall through to the bounding box.
  if (count == 4 && xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3]) {
    const double width = xs[1] - xs[0];
    const double height = ys[2] - ys[0];
    if (width == 0 || height == 0) return LT_STS_AreaNotRectangle;
    scene = LTIScene(xs[0], ys[0], width, height, mag);
    return LT_STS_Success;
  }
  // For any other shape, the bounding box goes into scene but the status still says it is not a
  // rectangle. For example, xs {0, 4, 2} and ys {0, 1, 3} give a 4 by 3 scene at (0, 0) with
  // LT_STS_AreaNotRectangle.
  const double minX = *std::min_element(xs, xs + count);
  const double maxX = *std::max_element(xs, xs + count);
  const double minY = *std::min_element(ys, ys + count);
  const double maxY = *std::max_element(ys, ys + count);
  if (maxX - minX == 0 || maxY - minY == 0) return LT_STS_AreaNotRectangle;
  scene = LTIScene(minX, minY, maxX - minX, maxY - minY, mag);
  return LT_STS_AreaNotRectangle;
}

// Indices are walked from 0, and the scan ends with success at the first index getAOI cannot read,
// so later indices are not visited. xs and ys are reused from one index to the next.
LT_STATUS LTIMetadataAcc::clipAOIsToScene(const LTIScene& scene) {
  std::vector<double> xs;
  std::vector<double> ys;
  for (uint32_t index = 0; index <= kMaxAoiIndex; ++index) {
    const double* x = nullptr;
    const double* y = nullptr;
    uint32_t count = 0;
    double mag = 1.0;
    int32_t method = 0;
    double weight = 0.0;
    if (getAOI(static_cast<uint16_t>(index), x, y, count, mag, method, weight, nullptr, nullptr, nullptr, nullptr,
               nullptr) != LT_STS_Success)
      return LT_STS_Success;
    try {
      xs.assign(count, 0.0);
      ys.assign(count, 0.0);
    } catch (const std::bad_alloc&) {
      return LT_STS_OutOfMemory;
    }
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
      // Coordinates become relative to the scene origin and are clamped to its extent. With scene
      // x 10 and width 100, 5 becomes 0, 50 becomes 40 and 200 becomes 100.
      xs[i] = x[i] < scene.getX() ? 0.0 : std::min(x[i], scene.getX() + scene.getWidth()) - scene.getX();
      ys[i] = y[i] < scene.getY() ? 0.0 : std::min(y[i], scene.getY() + scene.getHeight()) - scene.getY();
      changed = changed || xs[i] != x[i] || ys[i] != y[i];
    }
    // An AOI whose coordinates are all unchanged is not rewritten.
    if (!changed) continue;
    // Null texts and layer -1 make setAOI leave the overlay, name, comment and URL records as they
    // are.
    const LT_STATUS status = setAOI(static_cast<uint16_t>(index), xs.data(), ys.data(), count, mag, method, weight,
                                    nullptr, -1, nullptr, nullptr, nullptr);
    if (status != LT_STS_Success) return status;
  }
  return LT_STS_Success;
}

// "IMAGE::AOI::12::NAME" gives 12 and "IMAGE::AOI::70000::X" gives -1. from_chars stops at the
// first non-digit, so the field suffix is ignored. Keys without the prefix give -1.
int32_t LTIMetadataAcc::getAOIIndexOfKey(const LTIMetadataRecord& record) {
  const char* key = record.getKeyName();
  const size_t prefixLength = sizeof kAoiPrefix - 1;
  if (std::strncmp(key, kAoiPrefix, prefixLength) != 0) return -1;
  // Read as "%d" reads: blanks, an optional sign, digits; no digits is 0.
  const char* cursor = key + prefixLength;
  const char* end = cursor + std::strlen(cursor);
  while (cursor < end && (*cursor == ' ' || (*cursor >= '\t' && *cursor <= '\r'))) ++cursor;
  if (cursor < end && *cursor == '+') ++cursor;
  int64_t value = 0;
  const auto result = std::from_chars(cursor, end, value);
  if (result.ec == std::errc::invalid_argument) return 0;
  // A minus sign parses as a negative value and too many digits as out of range; both give -1.
  if (result.ec != std::errc() || value < 0 || value > kMaxAoiIndex) return -1;
  return static_cast<int32_t>(value);
}

// Indices are listed in the order they first appear among the database's records, each once, using
// a 65536-entry mark table. Records that fail to load or have no AOI key are skipped. Outputs are
// cleared first, so with no AOIs or on failure, indices is null and count is 0.
LT_STATUS LTIMetadataAcc::getAOIIndices(uint16_t*& indices, uint32_t& count) const {
  indices = nullptr;
  count = 0;
  std::vector<uint16_t> order;
  try {
    std::vector<uint8_t> marked(kMaxAoiIndex + 1, 0);
    for (uint32_t i = 0; i < m_db.getIndexCount(); ++i) {
      const LTIMetadataRecord* record = nullptr;
      if (m_db.getRecordAt(i, record) != LT_STS_Success) continue;
      const int32_t index = getAOIIndexOfKey(*record);
      if (index < 0 || marked[static_cast<size_t>(index)] != 0) continue;
      marked[static_cast<size_t>(index)] = 1;
      order.push_back(static_cast<uint16_t>(index));
    }
  } catch (const std::bad_alloc&) {
    return LT_STS_AreaIndexOutOfMemory;
  }
  if (order.empty()) return LT_STS_Success;
  indices = static_cast<uint16_t*>(std::malloc(order.size() * sizeof(uint16_t)));
  if (indices == nullptr) return LT_STS_AreaIndexOutOfMemory;
  std::copy(order.begin(), order.end(), indices);
  count = static_cast<uint32_t>(order.size());
  return LT_STS_Success;
}

}  // namespace Rastrel
