#include "scene_read.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Rastrel::Bridge {

namespace {

constexpr double kJavaArrayLimit = static_cast<double>(std::numeric_limits<jint>::max());

SceneRequest readScene(JavaFields& fields, jobject scene) {
  SceneRequest s{};
  s.x = fields.getDouble(scene, "mUpperLeftX");
  s.y = fields.getDouble(scene, "mUpperLeftY");
  s.width = fields.getDouble(scene, "mWidth");
  s.height = fields.getDouble(scene, "mHeight");
  s.magnification = fields.getDouble(scene, "mMagnification");
  return s;
}

LT_STATUS checkScene(const SceneRequest& s, ScenePlanes& planes) {
  if (!std::isfinite(s.width) || !std::isfinite(s.height) || s.width < 1.0 || s.height < 1.0)
    return LT_STS_SceneBufferTooSmall;
  if (!std::isfinite(s.magnification) || s.magnification <= 0.0) return LT_STS_MagnificationOutOfRange;
  const double product = s.width * s.height;
  if (!(product <= kJavaArrayLimit) || 3.0 * std::trunc(product) > kJavaArrayLimit) return LT_STS_OutOfMemory;
  planes.stride = static_cast<int64_t>(product);
  planes.columns = static_cast<int64_t>(s.width);
  planes.rows = static_cast<int64_t>(s.height);
  if (static_cast<double>(planes.samples()) > kJavaArrayLimit) return LT_STS_OutOfMemory;
  return LT_STS_Success;
}

// The three planes fit one byte per sample and at most three bands.
LT_STATUS checkPixelLayout(const LTIPixel* pixel) {
  if (pixel == nullptr || pixel->getNumBands() < 1 || pixel->getNumBands() > 3) return LT_STS_BandCountMismatch;
  for (uint16_t band = 0; band < pixel->getNumBands(); ++band)
    if (pixel->getSample(band).getDataType() != LTI_DATATYPE_UINT8) return LT_STS_DataTypeMismatch;
  return LT_STS_Success;
}

std::atomic<int> g_failArrayIn{0};

jbyteArray newByteArray(JNIEnv* env, jsize count) {
  if (g_failArrayIn.load() > 0 && g_failArrayIn.fetch_sub(1) == 1) {
    jclass error = env->FindClass("java/lang/OutOfMemoryError");
    if (error != nullptr) env->ThrowNew(error, "Java heap space");
    return nullptr;
  }
  return env->NewByteArray(count);
}

// Hands the planes to Java; false when an array cannot be made (the JVM's
// OutOfMemoryError is then pending). All three arrays are made and filled
// before the first field is replaced, so a failure leaves the buffer as it was.
bool writeBands(JNIEnv* env, JavaFields& fields, jobject sceneBuffer, const ScenePlanes& planes,
                const SceneBlock& block) {
  static const char* const names[3] = {"band1", "band2", "band3"};
  const jsize count = static_cast<jsize>(planes.samples());
  jbyteArray arrays[3] = {nullptr, nullptr, nullptr};
  bool made = true;
  for (int k = 0; k < 3 && made; ++k) {
    arrays[k] = newByteArray(env, count);
    made = arrays[k] != nullptr;
    if (made)
      env->SetByteArrayRegion(arrays[k], 0, count, reinterpret_cast<const jbyte*>(block.data() + k * planes.stride));
  }
  for (int k = 0; k < 3 && made; ++k) fields.setByteArray(sceneBuffer, names[k], arrays[k]);
  for (jbyteArray array : arrays)
    if (array != nullptr) env->DeleteLocalRef(array);
  return made;
}

void writeGeometry(JavaFields& fields, jobject sceneBuffer, const ScenePlanes& planes, uint16_t numBands) {
  const jint columns = static_cast<jint>(planes.columns);
  const jint rows = static_cast<jint>(planes.rows);
  fields.setInt(sceneBuffer, "mTotalNumColumns", columns);
  fields.setInt(sceneBuffer, "mTotalNumRows", rows);
  fields.setInt(sceneBuffer, "mWindowRowOffset", 0);
  fields.setInt(sceneBuffer, "mWindowColumnOffset", 0);
  fields.setInt(sceneBuffer, "mWindowNumRows", rows);
  fields.setInt(sceneBuffer, "mWindowNumColumns", columns);
  fields.setInt(sceneBuffer, "mTotalNumPixels", static_cast<jint>(planes.samples()));
  fields.setInt(sceneBuffer, "mNumBands", numBands);
}

}  // namespace

uint8_t* SceneBlock::zeroed(size_t size) {
  // A larger block is made anew: the old one goes first, so the two are
  // never held together.
  if (m_bytes.capacity() < size) std::vector<uint8_t>().swap(m_bytes);
  m_bytes.assign(size, 0);
  return m_bytes.data();
}

void SceneBlock::trim() {
  if (m_bytes.capacity() > kKeptBlockBytes) std::vector<uint8_t>().swap(m_bytes);
}

LT_STATUS planSceneRead(const SceneRequest& scene, const LTIPixel* pixel, ScenePlanes& planes) {
  const LT_STATUS status = checkScene(scene, planes);
  return status != LT_STS_Success ? status : checkPixelLayout(pixel);
}

// The block is cleared even where a successful read writes every byte: a
// failing strip leaves the rows below it, and a mosaic without a default
// pixel the parts no tile covers, as they are, and those read 0. Clearing
// memory already in use costs a fraction of the decode; making it anew for
// every read cost page faults on every strip.
LT_STATUS decodeScene(MrSIDImageReader& reader, const SceneRequest& s, const ScenePlanes& planes,
                      SceneBlock& block) {
  uint8_t* bytes = block.zeroed(static_cast<size_t>(3 * planes.stride));
  void* data[3] = {bytes, bytes + planes.stride, bytes + 2 * planes.stride};
  try {
    LTISceneBuffer buffer(*reader.getPixelProps(), static_cast<uint32_t>(planes.columns),
                          static_cast<uint32_t>(planes.rows), data);
    return reader.read(LTIScene(s.x, s.y, s.width, s.height, s.magnification), buffer);
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  }
}

void failByteArrayForTesting(int n) { g_failArrayIn = n > 0 ? n : 0; }

jint readSceneIntoJava(JNIEnv* env, JavaFields& fields, MrSIDImageReader& reader, SceneBlock& block,
                       jobject scene, jobject sceneBuffer) {
  if (scene == nullptr || sceneBuffer == nullptr) return LT_STS_Failure;
  const SceneRequest s = readScene(fields, scene);
  ScenePlanes planes;
  LT_STATUS status = planSceneRead(s, reader.getPixelProps(), planes);
  if (status != LT_STS_Success) return static_cast<jint>(status);

  // However the read ends, a large block goes with it.
  struct TrimAfterRead {
    SceneBlock& block;
    ~TrimAfterRead() { block.trim(); }
  } trimAfterRead{block};
  status = decodeScene(reader, s, planes, block);
  // An array that cannot be made is reported only when the read itself
  // succeeded; a failed read keeps its own status.
  if (!writeBands(env, fields, sceneBuffer, planes, block))
    return static_cast<jint>(status != LT_STS_Success ? status : LT_STS_OutOfMemory);
  writeGeometry(fields, sceneBuffer, planes, reader.getNumBands());
  return static_cast<jint>(status);
}

}  // namespace Rastrel::Bridge
