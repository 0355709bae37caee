// readJ: a scene from a Java scene object decoded into the three byte bands
// and the geometry fields of a Java scene-buffer object.
#pragma once

#include "java_fields.h"
#include "lti_mrsid_image_reader.h"

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Rastrel::Bridge {

// A scene as the five doubles of a Java scene object give it.
struct SceneRequest {
  double x, y, width, height, magnification;
};

// The three planes of a read: plane k starts at k x stride bytes of the
// block, the stride being width x height truncated; the Java arrays take the
// first columns x rows (width and height each truncated) bytes of each.
struct ScenePlanes {
  int64_t stride = 0;
  int64_t columns = 0;
  int64_t rows = 0;
  int64_t samples() const { return columns * rows; }
};

// The memory the reads of one reader decode into. It is kept from one read
// to the next, so a viewer reading strips of one size allocates it once and
// takes no page faults after the first strip; a block larger than
// kKeptBlockBytes is let go after its read, as the whole image's would be.
class SceneBlock {
 public:
  static constexpr size_t kKeptBlockBytes = size_t{64} << 20;

  // size zero bytes; throws std::bad_alloc.
  uint8_t* zeroed(size_t size);
  const uint8_t* data() const { return m_bytes.data(); }
  // Gives the memory back when it is larger than what is kept.
  void trim();

 private:
  std::vector<uint8_t> m_bytes;
};

// The refusals of a read, before anything is allocated or written: a scene
// not wider and higher than 0, a magnification not above 0, a size Java
// arrays cannot hold, a pixel layout other than 1 to 3 unsigned bytes.
// Success fills planes.
LT_STATUS planSceneRead(const SceneRequest& scene, const LTIPixel* pixel, ScenePlanes& planes);

// Reads the planned scene into the block (zero wherever the read writes
// nothing: bands the image lacks, parts a mosaic leaves uncovered, the rows
// after a failing strip); the read's status.
LT_STATUS decodeScene(MrSIDImageReader& reader, const SceneRequest& scene, const ScenePlanes& planes,
                      SceneBlock& block);

// The read's status; refusals (null objects and those of planSceneRead) come
// before anything is allocated and write nothing.
// Every Java array is made before any field of the buffer is replaced: when
// one cannot be made, the buffer is left as it was, and the status is the
// failed read's, or 8 after a read that succeeded.
jint readSceneIntoJava(JNIEnv* env, JavaFields& fields, MrSIDImageReader& reader, SceneBlock& block,
                       jobject scene, jobject sceneBuffer);

// Test seam: armed with n > 0, the n-th Java byte array the reads make from
// then on fails as in an exhausted JVM (null, OutOfMemoryError pending), and
// the seam disarms; 0 disarms it at once.
void failByteArrayForTesting(int n);

}  // namespace Rastrel::Bridge
