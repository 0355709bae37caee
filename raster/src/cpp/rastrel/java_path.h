// File paths from Java strings.
#pragma once

#include <jni.h>

#include <string>

namespace Rastrel::Bridge {

// The path as UTF-8, converted strictly from the string's UTF-16 units.
// False for a null string, a string that is not well-formed UTF-16 (a lone
// surrogate) or one holding U+0000, which no file name can carry.
bool javaPathToUtf8(JNIEnv* env, jstring path, std::string& utf8);

}  // namespace Rastrel::Bridge
