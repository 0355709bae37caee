// readJ: a scene from a Java scene object decoded into the three byte bands
// and the geometry fields of a Java scene-buffer object.
#pragma once

#include "java_fields.h"
#include "lti_mrsid_image_reader.h"

#include <jni.h>

namespace Rastrel::Bridge {

// The read's status; refusals (null objects, a bad scene, a size Java
// arrays cannot hold, a pixel layout other than 1 to 3 unsigned bytes) come
// before anything is allocated and write nothing.
// Every Java array is made before any field of the buffer is replaced: when
// one cannot be made, the buffer is left as it was.
jint readSceneIntoJava(JNIEnv* env, JavaFields& fields, MrSIDImageReader& reader, jobject scene,
                       jobject sceneBuffer);

// Test seam: armed with n > 0, the n-th Java byte array the reads make from
// then on fails as in an exhausted JVM (null, OutOfMemoryError pending), and
// the seam disarms; 0 disarms it at once.
void failByteArrayForTesting(int n);

}  // namespace Rastrel::Bridge
