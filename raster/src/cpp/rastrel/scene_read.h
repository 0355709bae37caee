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
jint readSceneIntoJava(JNIEnv* env, JavaFields& fields, MrSIDImageReader& reader, jobject scene,
                       jobject sceneBuffer);

}  // namespace Rastrel::Bridge
