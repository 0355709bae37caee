// Conversions between Java arguments and the adapters, and the result protocol.
//
// Arrays are checked against the count they come with and copied once into
// buffers owned by the export, never written back; strings are held for the adapter's run
// (a null string reads as empty). The outcome reaches Java only through the
// result object: `id` gets the flag, `message` the text when the flag is set.
// Nothing here throws into the JVM.
#pragma once

#include <jni.h>

#include <cstdint>
#include <new>
#include <string_view>
#include <string>
#include <vector>

#include "adapter_support.h"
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

// The first `count` characters of a Java string as Java counts them (UTF-16
// units; a count beyond the string takes all of it, a null string reads as
// empty whatever the count), in UTF-8. A negative count, or a cut or lone surrogate, fails the
// record with a text naming `what`.
bool take_text(JNIEnv* env, jstring text, jint count, std::string_view what, std::string& out, T_RESULT& result);

// Checked copies: the first `count` values of an array, after checking that
// the count is not negative and the array holds at least that many values.
// On a failed check the record is marked failed with a text naming `what`,
// nothing is copied and false is returned.
bool take_ints(JNIEnv* env, jintArray array, jint count, std::string_view what, std::vector<jint>& out,
               T_RESULT& result);
bool take_doubles(JNIEnv* env, jdoubleArray array, jint count, std::string_view what, std::vector<jdouble>& out,
                  T_RESULT& result);
// Booleans as bytes, 1 for every true value.
bool take_booleans(JNIEnv* env, jbooleanArray array, jint count, std::string_view what, std::vector<std::uint8_t>& out,
                   T_RESULT& result);
// The first `width` values of each of `count` rows, flattened row after row.
bool take_int_rows(JNIEnv* env, jobjectArray rows, jint count, jint width, std::string_view what,
                   std::vector<jint>& out, T_RESULT& result);
bool take_double_rows(JNIEnv* env, jobjectArray rows, jint count, jint width, std::string_view what,
                      std::vector<jdouble>& out, T_RESULT& result);

// Array results: the host asks for n values. A count the model cannot hold
// (negative, or above kMaxResultLength) is answered with an empty array and a
// failed record, so a hostile count never makes the engine allocate gigabytes.
constexpr std::size_t kMaxResultLength = std::size_t{1} << 24;
std::size_t result_length(jint n);
bool require_result_length(jint n, std::size_t length, T_RESULT& result);
// A Java double[] holding the values (null, with no exception pending, when
// the JVM has no memory for it).
jdoubleArray new_double_array(JNIEnv* env, const std::vector<double>& values);

// Fails the record unless the engine has been initialised and not torn down.
bool require_started(T_RESULT& result);

// Writes the record into the result object (nothing when the object is null).
void set_java_result(JNIEnv* env, const T_RESULT& result, jobject result_object);

// A Java string from engine bytes, made valid modified UTF-8 first (null,
// with nothing thrown, when there is no memory for it).
jstring new_java_string(JNIEnv* env, std::string_view bytes);

// The export's own name ("jniInit") from its C function name.
std::string_view export_name(const char* function_name);

// Runs one adapter on a record in its initial failed state and reports the
// outcome; `function_name` is the export's __func__. Failure texts composed
// while it runs name the export. A C++ failure that escapes the adapter
// becomes a failed record; a log line that could not be written fails the
// call that wrote it.
template <class Adapter>
void run_adapter(JNIEnv* env, jobject result_object, const char* function_name, Adapter&& adapter) {
    T_RESULT result;
    init_result(result);
    {
        const ExportScope scope(export_name(function_name));
        try {
            adapter(result);
        } catch (const std::bad_alloc&) {
            set_call_error(result, "out of memory");
        } catch (...) {
            set_call_error(result, "internal error");
        }
        finish_call(result);
    }
    set_java_result(env, result, result_object);
}

// run_adapter for calls that build or query the model: they need a started engine.
template <class Adapter>
void run_model_adapter(JNIEnv* env, jobject result_object, const char* function_name, Adapter&& adapter) {
    run_adapter(env, result_object, function_name, [&](T_RESULT& r) {
        if (require_started(r)) adapter(r);
    });
}

}  // namespace limnova::jni
