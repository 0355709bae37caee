// The twelve native methods of com.mrsid.LTIImage, LTIImageStage and
// MrSidImageReader. Every call but openFileJ finds its reader through the
// registry of open readers, holds that reader's lock while it works, and
// catches every C++ exception.
#include "bridge_reader_factory.h"
#include "java_fields.h"
#include "java_path.h"
#include "reader_registry.h"
#include "scene_read.h"

#include "com_mrsid_LTIImage.h"
#include "com_mrsid_LTIImageStage.h"
#include "com_mrsid_MrSidImageReader.h"

#include <cstdio>
#include <new>

using namespace Rastrel;
using namespace Rastrel::Bridge;

namespace {

// Runs work on the handle's entry under its lock; fallback for an unknown
// handle or any exception, outOfMemory when memory ran out.
template <typename Result, typename Work>
Result onEntry(jlong handle, Result fallback, Result outOfMemory, Work work) {
  // Locking can throw std::system_error, so the lookup and the lock sit inside the try, and such a
  // failure also yields fallback.
  try {
    const std::shared_ptr<ReaderEntry> entry = findReader(handle);
    if (!entry) return fallback;
    // The shared_ptr copy keeps the entry alive if closeFileJ unregisters it during the call; the
    // entry's lock lets only one call use a reader at a time.
    const std::lock_guard<std::mutex> lock(entry->mutex);
    return work(*entry);
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  } catch (...) {
    return fallback;
  }
}

// Passes just the reader to work, for calls that need nothing else from the entry.
template <typename Result, typename Work>
Result onReader(jlong handle, Result fallback, Result outOfMemory, Work work) {
  return onEntry(handle, fallback, outOfMemory, [&](ReaderEntry& entry) { return work(*entry.reader); });
}

// For calls with no separate out-of-memory status, the fallback serves for both.
template <typename Result, typename Work> Result onReader(jlong handle, Result fallback, Work work) {
  return onReader(handle, fallback, fallback, work);
}

// -1 stands for an unknown handle, an exception, or getDimsAtMag failing; width chooses which of
// the two dimensions is returned.
jint dimAtMag(jlong handle, jdouble magnification, bool width) {
  return onReader(handle, jint{-1}, [&](MrSIDImageReader& reader) {
    uint32_t w = 0;
    uint32_t h = 0;
    if (reader.getDimsAtMag(magnification, w, h) != LT_STS_Success) return jint{-1};
    return static_cast<jint>(width ? w : h);
  });
}

}  // namespace

extern "C" {

// 0 means no reader. It is returned for a bad path, a null reader, failed initialisation or an
// exhausted handle counter, and the registry never hands out 0 as a handle.
JNIEXPORT jlong JNICALL Java_com_mrsid_MrSidImageReader_openFileJ(JNIEnv* env, jobject, jstring path) {
  try {
    std::string utf8;
    if (!javaPathToUtf8(env, path, utf8)) return 0;
    std::unique_ptr<MrSIDImageReader> reader = createBridgeReader(LTFileSpec(utf8.c_str()));
    if (!reader || reader->initialize() != LT_STS_Success) return 0;
    return registerReader(std::move(reader));
  } catch (...) {
    return 0;
  }
}

// Returns 0 whether or not the handle was live; a reader still in use is deleted when its last
// call ends.
JNIEXPORT jint JNICALL Java_com_mrsid_MrSidImageReader_closeFileJ(JNIEnv*, jobject, jlong handle) {
  try {
    unregisterReader(handle);
  } catch (...) {
  }
  return 0;
}

JNIEXPORT void JNICALL Java_com_mrsid_MrSidImageReader_displayBoundingBox(JNIEnv*, jobject, jlong handle) {
  // The int result only satisfies the template and is discarded; an unknown handle prints nothing.
  onReader(handle, 0, [](MrSIDImageReader& reader) {
    std::printf("Image height=%d width=%d\n\n", static_cast<int>(reader.getHeight()),
                static_cast<int>(reader.getWidth()));
    // Flushed at once so the line is not held in the C buffer behind the JVM's own output.
    std::fflush(stdout);
    return 0;
  });
}

JNIEXPORT jint JNICALL Java_com_mrsid_MrSidImageReader_getNumLevelsJ(JNIEnv*, jobject, jlong handle) {
  return onReader(handle, jint{0}, [](MrSIDImageReader& reader) { return jint{reader.getNumLevels()}; });
}

JNIEXPORT jint JNICALL Java_com_mrsid_LTIImage_getWidthJ(JNIEnv*, jobject, jlong handle) {
  return onReader(handle, jint{0}, [](MrSIDImageReader& reader) { return static_cast<jint>(reader.getWidth()); });
}

JNIEXPORT jint JNICALL Java_com_mrsid_LTIImage_getHeightJ(JNIEnv*, jobject, jlong handle) {
  return onReader(handle, jint{0}, [](MrSIDImageReader& reader) { return static_cast<jint>(reader.getHeight()); });
}

JNIEXPORT jdouble JNICALL Java_com_mrsid_LTIImage_getMinMagnificationJ(JNIEnv*, jobject, jlong handle) {
  return onReader(handle, jdouble{0.0}, [](MrSIDImageReader& reader) { return reader.getMinMagnification(); });
}

JNIEXPORT jdouble JNICALL Java_com_mrsid_LTIImage_getMaxMagnificationJ(JNIEnv*, jobject, jlong handle) {
  return onReader(handle, jdouble{0.0}, [](MrSIDImageReader& reader) { return reader.getMaxMagnification(); });
}

JNIEXPORT jint JNICALL Java_com_mrsid_LTIImage_getDimsAtMagWidth(JNIEnv*, jobject, jlong handle,
                                                                jdouble magnification) {
  return dimAtMag(handle, magnification, true);
}

JNIEXPORT jint JNICALL Java_com_mrsid_LTIImage_getDimsAtMagHeight(JNIEnv*, jobject, jlong handle,
                                                                 jdouble magnification) {
  return dimAtMag(handle, magnification, false);
}

// The JavaFields object outlives onReader, so a missing field is thrown only after the reader's
// lock is released. Status 1 covers a null geo object, an image with no coordinate, an unknown
// handle or an exception; 8 means out of memory; 0 means the fields were written.
JNIEXPORT jint JNICALL Java_com_mrsid_LTIImage_getGeoCoordJ(JNIEnv* env, jobject, jlong handle, jobject geo) {
  JavaFields fields(env);
  const jint status = onReader(handle, jint{1}, jint{8}, [&](MrSIDImageReader& reader) {
    const LTIGeoCoord* source = reader.getGeoCoord();
    if (geo == nullptr || source == nullptr) return jint{1};
    const LTIGeoCoord coord(*source);
    fields.setDouble(geo, "xUL", coord.getX());
    fields.setDouble(geo, "yUL", coord.getY());
    fields.setDouble(geo, "xRot", coord.getXRot());
    fields.setDouble(geo, "yRot", coord.getYRot());
    fields.setDouble(geo, "xRes", coord.getXRes());
    fields.setDouble(geo, "yRes", coord.getYRes());
    return jint{0};
  });
  // With an exception pending, a Java caller sees the exception, not the returned status.
  fields.throwPendingError();
  return status;
}

JNIEXPORT jint JNICALL Java_com_mrsid_LTIImageStage_readJ(JNIEnv* env, jobject, jlong handle, jobject scene,
                                                          jobject sceneBuffer) {
  JavaFields fields(env);
  // onEntry is used instead of onReader because the read also needs the entry's sceneBlock, which
  // the entry lock protects along with the reader.
  const jint status = onEntry(handle, jint{1}, jint{8}, [&](ReaderEntry& entry) {
    return readSceneIntoJava(env, fields, *entry.reader, entry.sceneBlock, scene, sceneBuffer);
  });
  fields.throwPendingError();
  return status;
}

}  // extern "C"
