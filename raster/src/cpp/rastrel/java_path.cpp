/*
 * Turns a Java string into a UTF-8 path. The string's UTF-16 units are copied out and released,
 * then rejected if they hold a NUL. The rest is converted strictly through LTFileSpec's converter
 * into a buffer sized for the worst case.
 */
#include "java_path.h"

#include "lt_file_spec.h"

#include <algorithm>
#include <vector>

namespace Rastrel::Bridge {

bool javaPathToUtf8(JNIEnv* env, jstring path, std::string& utf8) {
  utf8.clear();
  if (path == nullptr) return false;
  const jsize length = env->GetStringLength(path);
  const jchar* chars = env->GetStringChars(path, nullptr);
  if (chars == nullptr) return false;
  // The units are copied so the JVM's characters are released before conversion.
  const std::vector<char16_t> units(chars, chars + length);
  env->ReleaseStringChars(path, chars);
  if (std::find(units.begin(), units.end(), u'\0') != units.end()) return false;

  // One UTF-16 unit gives at most three bytes; a surrogate pair four.
  std::vector<lt_uint8> bytes(3 * units.size() + 1);
  const char16_t* source = units.data();
  lt_uint8* target = bytes.data();
  const auto result = LTFileSpec::convertUtf16ToUtf8(&source, units.data() + units.size(), &target,
                                                     bytes.data() + bytes.size(), LTFileSpec::strictConversion);
  // Under strictConversion, a lone surrogate gives a result other than conversionOK, so the path
  // is refused instead of being mangled.
  if (result != LTFileSpec::conversionOK) return false;
  // The converter advances target past the last byte it wrote, so the difference is the UTF-8
  // length; no terminator is counted.
  utf8.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(target - bytes.data()));
  return true;
}

}  // namespace Rastrel::Bridge
