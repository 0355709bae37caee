// Reads and writes fields of Java objects by name. A field the object's class
// lacks is skipped (reads give 0.0); the NoSuchFieldError is cleared at once
// so that the work can go on, and the first one is thrown again by
// throwPendingError just before the native call returns.
#pragma once

#include <jni.h>

namespace Rastrel::Bridge {

class JavaFields {
public:
  explicit JavaFields(JNIEnv* env) : m_env(env) {}
  JavaFields(const JavaFields&) = delete;
  JavaFields& operator=(const JavaFields&) = delete;
  ~JavaFields();

  double getDouble(jobject object, const char* name);
  void setDouble(jobject object, const char* name, double value);
  void setInt(jobject object, const char* name, jint value);
  void setByteArray(jobject object, const char* name, jbyteArray array);

  // Throws the first stashed error unless another exception is pending.
  void throwPendingError();

private:
  jfieldID find(jobject object, const char* name, const char* signature);

  JNIEnv* m_env;
  jthrowable m_error = nullptr;
};

}  // namespace Rastrel::Bridge
