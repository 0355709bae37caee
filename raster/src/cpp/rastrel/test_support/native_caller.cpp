// The scenarios' way to call the bridge's readJ as a native caller would: a
// Java caller never sees the status of a call that leaves an exception
// pending, this library's caller does. It finds readJ in the bridge library
// the JVM has already loaded, calls it, and hands the status back together
// with the exception it left pending, which it clears.
#include <jni.h>

#include <dlfcn.h>

namespace {

using ReadJ = jint (*)(JNIEnv*, jobject, jlong, jobject, jobject);

// readJ of the loaded library at the path; null when it is not loaded.
ReadJ findReadJ(JNIEnv* env, jstring library) {
  const char* path = env->GetStringUTFChars(library, nullptr);
  if (path == nullptr) return nullptr;
  void* loaded = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  env->ReleaseStringUTFChars(library, path);
  if (loaded == nullptr) return nullptr;
  auto readJ = reinterpret_cast<ReadJ>(dlsym(loaded, "Java_com_mrsid_LTIImageStage_readJ"));
  dlclose(loaded);  // the JVM's own reference keeps the library loaded
  return readJ;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_com_mrsid_scenarios_NativeCaller_readJ(
    JNIEnv* env, jclass, jstring library, jlong handle, jobject scene, jobject sceneBuffer, jobjectArray thrown) {
  const ReadJ readJ = findReadJ(env, library);
  if (readJ == nullptr) {
    jclass error = env->FindClass("java/lang/IllegalStateException");
    if (error != nullptr) env->ThrowNew(error, "the bridge library is not loaded");
    return -1;
  }
  const jint status = readJ(env, nullptr, handle, scene, sceneBuffer);
  const jthrowable pending = env->ExceptionOccurred();
  if (pending != nullptr) {
    env->ExceptionClear();
    env->SetObjectArrayElement(thrown, 0, pending);
    env->DeleteLocalRef(pending);
  }
  return status;
}
