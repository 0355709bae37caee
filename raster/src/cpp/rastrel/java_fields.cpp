/*
 * Looks up a Java field by name and type signature on every access, then reads or writes it
 * through the object's own class. Lookup failures are stashed rather than left pending, so later
 * JNI calls in the same native method can still run. A native method creates one JavaFields and
 * calls throwPendingError once its work is done.
 */
#include "java_fields.h"

namespace Rastrel::Bridge {

// The stashed throwable is a local reference; if throwPendingError never ran, it is released here
// without being thrown.
JavaFields::~JavaFields() {
  if (m_error != nullptr) m_env->DeleteLocalRef(m_error);
}

jfieldID JavaFields::find(jobject object, const char* name, const char* signature) {
  if (m_env == nullptr || object == nullptr || name == nullptr) return nullptr;
  jclass cls = m_env->GetObjectClass(object);
  if (cls == nullptr) return nullptr;
  const jfieldID field = m_env->GetFieldID(cls, name, signature);
  // Only the first failed lookup is kept, so the error Java sees is the earliest missing field;
  // later ones are released at once.
  if (field == nullptr && m_env->ExceptionCheck()) {
    jthrowable error = m_env->ExceptionOccurred();
    m_env->ExceptionClear();
    if (m_error == nullptr)
      m_error = error;
    else
      m_env->DeleteLocalRef(error);
  }
  // The class reference is taken and released per lookup, so no class or field ID is cached across
  // objects of different classes.
  m_env->DeleteLocalRef(cls);
  return field;
}

double JavaFields::getDouble(jobject object, const char* name) {
  const jfieldID field = find(object, name, "D");
  return field != nullptr ? m_env->GetDoubleField(object, field) : 0.0;
}

void JavaFields::setDouble(jobject object, const char* name, double value) {
  const jfieldID field = find(object, name, "D");
  if (field != nullptr) m_env->SetDoubleField(object, field, value);
}

void JavaFields::setInt(jobject object, const char* name, jint value) {
  const jfieldID field = find(object, name, "I");
  if (field != nullptr) m_env->SetIntField(object, field, value);
}

void JavaFields::setByteArray(jobject object, const char* name, jbyteArray array) {
  const jfieldID field = find(object, name, "[B");
  if (field != nullptr) m_env->SetObjectField(object, field, array);
}

void JavaFields::throwPendingError() {
  if (m_error == nullptr) return;
  // An exception already pending, such as an OutOfMemoryError from making a byte array, takes
  // precedence, and the stashed error is dropped.
  if (!m_env->ExceptionCheck()) m_env->Throw(m_error);
  m_env->DeleteLocalRef(m_error);
  m_error = nullptr;
}

}  // namespace Rastrel::Bridge
