/*
 * Moves values across the JNI boundary for the adapters: Java strings and arrays are checked
 * against the counts the host sends with them, then copied into buffers the engine owns, and the
 * outcome record goes back through the Java result object. Read failures clear the pending Java
 * exception and become a failed record whose text names the argument. The array helpers share one
 * path: check_count validates the count, then copy_region, alone or once per row in take_rows,
 * copies through a JNIEnv region getter passed as a member pointer. take and take_rows assign
 * their output only after the whole copy succeeds.
 */
#include "jni_support.h"

#include <algorithm>

#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova::jni {

// A null jstring leaves chars_ null, so chars() gives an empty string. If GetStringUTFChars fails,
// the exception it raised is cleared and chars() again reads as empty, so a failed read looks the
// same as an empty string.
HeldString::HeldString(JNIEnv* env, jstring text) : env_(env), text_(text) {
    if (text_ != nullptr) chars_ = env_->GetStringUTFChars(text_, nullptr);
    if (chars_ == nullptr && env_->ExceptionCheck()) env_->ExceptionClear();
}

// Releases only what the constructor obtained; with copying deleted, the buffer is released
// exactly once.
HeldString::~HeldString() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
}

namespace {

// Picks the 1 to 4 byte form by range; e.g. U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6) then 0xA9 (0x80 |
// 0xE9 & 0x3F). Callers pass either a single non-surrogate unit or a value decoded from a
// surrogate pair, so c stays below 0x110000.
void append_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high_surrogate(jchar u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(jchar u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 to UTF-8; false at a surrogate without its partner.
bool utf16_to_utf8(const jchar* units, std::size_t n, std::string& out) {
    // Cleared first so out holds only this string; on a false return it keeps the prefix converted
    // before the bad unit.
    out.clear();
    for (std::size_t k = 0; k < n; ++k) {
        const jchar u = units[k];
        // A high surrogate counts as a pair only when its partner lies inside the n units taken,
        // so a count that stops between the two units fails.
        if (is_high_surrogate(u) && k + 1 < n && is_low_surrogate(units[k + 1])) {
            // The pair's 20 payload bits sit above 0x10000: D800 DC00 decodes to 0x10000, DBFF
            // DFFF to 0x10FFFF.
            append_utf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[k + 1] - 0xDC00), out);
            ++k;
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            return false;
        } else {
            append_utf8(u, out);
        }
    }
    return true;
}

// Checks in order: a negative count, a positive count with no array, then a count above the array
// length. A count of 0 passes even with a missing array, which copy_region then never touches.
// Example: count 5 against a 3-element array fails with "holds 3 values, fewer than the count 5".
bool check_count(jint count, jsize length, bool present, std::string_view what, T_RESULT& result) {
    const std::string name(what);
    if (count < 0) {
        set_result_error(result, name + ": negative count " + format_int(count));
        return false;
    }
    if (count > 0 && !present) {
        set_result_error(result, name + ": array is missing");
        return false;
    }
    if (count > length) {
        set_result_error(result, name + ": array holds " + format_int(length) + " values, fewer than the count " +
                                     format_int(count));
        return false;
    }
    return true;
}

// A pointer to a JNIEnv member such as GetIntArrayRegion, so one template serves every element
// type.
template <class Element, class ArrayType>
using RegionGetter = void (JNIEnv::*)(ArrayType, jsize, jsize, Element*);

// Copies exactly `n` leading elements of an array known to hold them.
template <class Element, class ArrayType>
bool copy_region(JNIEnv* env, ArrayType array, jint n, Element* out, RegionGetter<Element, ArrayType> get) {
    // Zero elements need no JNI call, which lets a null array through when the count is 0.
    if (n == 0) return true;
    (env->*get)(array, 0, n, out);
    // A region read that goes out of bounds raises a Java exception instead of returning an error;
    // it is cleared here and reported as false.
    if (!env->ExceptionCheck()) return true;
    env->ExceptionClear();
    return false;
}

template <class Element, class ArrayType>
bool take(JNIEnv* env, ArrayType array, jint count, std::string_view what, std::vector<Element>& out, T_RESULT& result,
          RegionGetter<Element, ArrayType> get) {
    // A null array reads as length 0, so check_count can report it as missing instead of short.
    const jsize length = array != nullptr ? env->GetArrayLength(array) : 0;
    if (!check_count(count, length, array != nullptr, what, result)) return false;
    // Filled in a local vector so that out is left untouched when the read fails.
    std::vector<Element> copy(static_cast<std::size_t>(count));
    if (!copy_region(env, array, count, copy.data(), get)) {
        set_result_error(result, std::string(what) + ": array cannot be read");
        return false;
    }
    out = std::move(copy);
    return true;
}

template <class Element, class RowType>
bool take_rows(JNIEnv* env, jobjectArray rows, jint count, jint width, std::string_view what, std::vector<Element>& out,
               T_RESULT& result, RegionGetter<Element, RowType> get) {
    const jsize length = rows != nullptr ? env->GetArrayLength(rows) : 0;
    if (!check_count(count, length, rows != nullptr, what, result)) return false;
    // One flat buffer with row i at offset i * width; e.g. count 2 and width 3 put row 1 in
    // elements 3 to 5.
    std::vector<Element> flat(static_cast<std::size_t>(count) * static_cast<std::size_t>(width));
    for (jint i = 0; i < count; ++i) {
        auto row = static_cast<RowType>(env->GetObjectArrayElement(rows, i));
        // Any exception from fetching the element is cleared; a null row reads as length 0 and
        // fails the width check below unless width is 0.
        if (env->ExceptionCheck()) env->ExceptionClear();
        const jsize row_length = row != nullptr ? env->GetArrayLength(row) : 0;
        // Short-circuit: a row shorter than width is never read.
        const bool ok = row_length >= width &&
                        copy_region(env, row, width, flat.data() + static_cast<std::size_t>(i) * width, get);
        // Each row's local reference is dropped inside the loop, since JNI local references stay
        // live until the native call returns and a long outer array could exhaust them.
        if (row != nullptr) env->DeleteLocalRef(row);
        if (!ok) {
            set_result_error(result, std::string(what) + ": row " + format_int(i) + " holds " + format_int(row_length) +
                                         " values, fewer than " + format_int(width));
            return false;
        }
    }
    out = std::move(flat);
    return true;
}

}  // namespace

// A null string succeeds with empty output before the count is even checked. A count beyond the
// string is clamped by std::min: count 50 on a 10-unit string converts all 10 units. Unlike the
// array helpers, failures here go through set_call_error.
bool take_text(JNIEnv* env, jstring text, jint count, std::string_view what, std::string& out, T_RESULT& result) {
    if (text == nullptr) {
        out.clear();
        return true;
    }
    if (count < 0) {
        set_call_error(result, std::string(what) + ": negative character count " + format_int(count));
        return false;
    }
    const jsize length = env->GetStringLength(text);
    // UTF-16 units are read so that the count is measured in Java chars and surrogate pairs can be
    // checked.
    const jchar* units = env->GetStringChars(text, nullptr);
    if (units == nullptr) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        set_call_error(result, std::string(what) + ": the text cannot be read");
        return false;
    }
    const bool ok = utf16_to_utf8(units, static_cast<std::size_t>(std::min(count, length)), out);
    // Released on both paths, before any error text is composed.
    env->ReleaseStringChars(text, units);
    // The text quotes the count as requested, not the clamped length.
    if (!ok) set_call_error(result, std::string(what) + ": the first " + format_int(count) +
                                        " characters end inside a character or hold a lone surrogate");
    return ok;
}

bool take_ints(JNIEnv* env, jintArray array, jint count, std::string_view what, std::vector<jint>& out,
               T_RESULT& result) {
    return take<jint, jintArray>(env, array, count, what, out, result, &JNIEnv::GetIntArrayRegion);
}

bool take_doubles(JNIEnv* env, jdoubleArray array, jint count, std::string_view what, std::vector<jdouble>& out,
                  T_RESULT& result) {
    return take<jdouble, jdoubleArray>(env, array, count, what, out, result, &JNIEnv::GetDoubleArrayRegion);
}

// Every jboolean other than JNI_FALSE maps to 1, so any nonzero byte from Java counts as true.
bool take_booleans(JNIEnv* env, jbooleanArray array, jint count, std::string_view what, std::vector<std::uint8_t>& out,
                   T_RESULT& result) {
    std::vector<jboolean> flags;
    if (!take<jboolean, jbooleanArray>(env, array, count, what, flags, result, &JNIEnv::GetBooleanArrayRegion))
        return false;
    out.assign(flags.size(), 0);
    for (std::size_t k = 0; k < flags.size(); ++k) out[k] = flags[k] != JNI_FALSE ? 1 : 0;
    return true;
}

bool take_int_rows(JNIEnv* env, jobjectArray rows, jint count, jint width, std::string_view what,
                   std::vector<jint>& out, T_RESULT& result) {
    return take_rows<jint, jintArray>(env, rows, count, width, what, out, result, &JNIEnv::GetIntArrayRegion);
}

bool take_double_rows(JNIEnv* env, jobjectArray rows, jint count, jint width, std::string_view what,
                      std::vector<jdouble>& out, T_RESULT& result) {
    return take_rows<jdouble, jdoubleArray>(env, rows, count, width, what, out, result, &JNIEnv::GetDoubleArrayRegion);
}

// Out-of-range counts map to 0 instead of failing; with kMaxResultLength at 16777216, -1 gives 0,
// 16777216 is kept and 16777217 gives 0.
std::size_t result_length(jint n) {
    return n >= 0 && static_cast<std::size_t>(n) <= kMaxResultLength ? static_cast<std::size_t>(n) : 0;
}

// Only an exact match passes: n 3 against 4 values held fails, as does any negative n.
bool require_result_length(jint n, std::size_t length, T_RESULT& result) {
    if (n >= 0 && static_cast<std::size_t>(n) == length) return true;
    set_result_error(result, "Result count " + format_int(n) + " is not a count of values the model holds");
    return false;
}

// On allocation failure the pending exception is cleared and null is returned. An empty vector
// skips the region copy and yields a zero-length array.
jdoubleArray new_double_array(JNIEnv* env, const std::vector<double>& values) {
    const auto n = static_cast<jsize>(values.size());
    jdoubleArray array = env->NewDoubleArray(n);
    if (array == nullptr) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        return nullptr;
    }
    if (n > 0) env->SetDoubleArrayRegion(array, 0, n, values.data());
    return array;
}

// Strips the JNI class prefix from a __func__ name, so "<prefix>jniInit" gives "jniInit"; a name
// without the prefix, or a null pointer read as empty, comes back unchanged. The view points into
// function_name and is valid only while that string is.
std::string_view export_name(const char* function_name) {
    const std::string_view name(function_name != nullptr ? function_name : "");
    constexpr std::string_view prefix = "Java_quorvel_ridizavacore_RIDizavaAdapter_";
    return name.substr(0, prefix.size()) == prefix ? name.substr(prefix.size()) : name;
}

// Reads the global vars.engine_started flag and changes nothing when it is set.
bool require_started(T_RESULT& result) {
    if (vars.engine_started) return true;
    set_result_error(result, "Engine not initialized: call jniInit first");
    return false;
}

// Bytes pass through to_modified_utf8 because NewStringUTF expects modified UTF-8. The try covers
// the conversion's allocation; a null from the JVM is returned with its exception cleared.
jstring new_java_string(JNIEnv* env, std::string_view bytes) {
    try {
        jstring s = env->NewStringUTF(to_modified_utf8(bytes).c_str());
        if (s == nullptr && env->ExceptionCheck()) env->ExceptionClear();
        return s;
    } catch (const std::bad_alloc&) {
        return nullptr;  // no memory for the conversion: no string, and nothing thrown into the JVM
    }
}

// The object's class must have an int field id; without it nothing is written and the lookup's
// exception is cleared. The message field is looked up only for a nonzero flag, so on success
// message keeps whatever it held. The class local reference is deleted on each return path.
void set_java_result(JNIEnv* env, const T_RESULT& result, jobject result_object) {
    if (result_object == nullptr) return;
    jclass cls = env->GetObjectClass(result_object);
    jfieldID id_field = env->GetFieldID(cls, "id", "I");
    if (id_field == nullptr) {
        env->ExceptionClear();
        env->DeleteLocalRef(cls);
        return;
    }
    env->SetIntField(result_object, id_field, result.flag);
    if (result.flag != 0) {
        jfieldID message_field = env->GetFieldID(cls, "message", "Ljava/lang/String;");
        if (message_field == nullptr) {
            env->ExceptionClear();
        } else {
            jstring message = new_java_string(env, result.text());
            if (message != nullptr) {
                env->SetObjectField(result_object, message_field, message);
                env->DeleteLocalRef(message);
            }
        }
    }
    env->DeleteLocalRef(cls);
}

}  // namespace limnova::jni
