// Conversions between Java arguments and the adapters, and the result protocol.
//
// Arrays are copied once into buffers owned by the export (a null array is an
// empty copy) and never written back; strings are held for the adapter's run
// (a null string reads as empty). The outcome reaches Java only through the
// result object: `id` gets the flag, `message` the text when the flag is set.
// Nothing here throws into the JVM.
#pragma once

#include <jni.h>

#include <new>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace limnova::jni {

// A Java string's modified-UTF-8 bytes, held while the object lives.
class HeldString {
public:
    HeldString(JNIEnv* env, jstring text);
    ~HeldString();
    HeldString(const HeldString&) = delete;
    HeldString& operator=(const HeldString&) = delete;
    const char* chars() const { return chars_ != nullptr ? chars_ : ""; }

private:
    JNIEnv* env_;
    jstring text_;
    const char* chars_ = nullptr;
};

std::vector<jint> copy_int_array(JNIEnv* env, jintArray array);
std::vector<jdouble> copy_double_array(JNIEnv* env, jdoubleArray array);

// Writes the record into the result object (nothing when the object is null).
void set_java_result(JNIEnv* env, const T_RESULT& result, jobject result_object);

// A Java string from engine bytes, made valid modified UTF-8 first.
jstring new_java_string(JNIEnv* env, const std::string& bytes);

// Runs one adapter on a record in its initial failed state and reports the
// outcome. A C++ failure that escapes the adapter becomes a failed record.
template <class Adapter>
void run_adapter(JNIEnv* env, jobject result_object, Adapter&& adapter) {
    T_RESULT result;
    init_result(result);
    try {
        adapter(result);
    } catch (const std::bad_alloc&) {
        set_result_error(result, "Out of memory");
    } catch (...) {
        set_result_error(result, "Internal error");
    }
    set_java_result(env, result, result_object);
}

}  // namespace limnova::jni
