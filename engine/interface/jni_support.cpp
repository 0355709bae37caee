#include "jni_support.h"

#include "foundation/text.h"

namespace limnova::jni {

HeldString::HeldString(JNIEnv* env, jstring text) : env_(env), text_(text) {
    if (text_ != nullptr) chars_ = env_->GetStringUTFChars(text_, nullptr);
    if (chars_ == nullptr && env_->ExceptionCheck()) env_->ExceptionClear();
}

HeldString::~HeldString() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
}

namespace {

template <class Element, class ArrayType, class Get, class Release>
std::vector<Element> copy_array(JNIEnv* env, ArrayType array, Get get, Release release) {
    std::vector<Element> copy;
    if (array == nullptr) return copy;
    const jsize length = env->GetArrayLength(array);
    if (length <= 0) return copy;
    Element* elements = (env->*get)(array, nullptr);
    if (elements == nullptr) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        throw std::bad_alloc();
    }
    try {
        copy.assign(elements, elements + length);
    } catch (...) {
        (env->*release)(array, elements, JNI_ABORT);
        throw;
    }
    (env->*release)(array, elements, JNI_ABORT);
    return copy;
}

}  // namespace

std::vector<jint> copy_int_array(JNIEnv* env, jintArray array) {
    return copy_array<jint>(env, array, &JNIEnv::GetIntArrayElements, &JNIEnv::ReleaseIntArrayElements);
}

std::vector<jdouble> copy_double_array(JNIEnv* env, jdoubleArray array) {
    return copy_array<jdouble>(env, array, &JNIEnv::GetDoubleArrayElements, &JNIEnv::ReleaseDoubleArrayElements);
}

jstring new_java_string(JNIEnv* env, const std::string& bytes) {
    jstring s = env->NewStringUTF(to_modified_utf8(bytes).c_str());
    if (s == nullptr && env->ExceptionCheck()) env->ExceptionClear();
    return s;
}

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
            jstring message = new_java_string(env, std::string(result.text()));
            if (message != nullptr) {
                env->SetObjectField(result_object, message_field, message);
                env->DeleteLocalRef(message);
            }
        }
    }
    env->DeleteLocalRef(cls);
}

}  // namespace limnova::jni
