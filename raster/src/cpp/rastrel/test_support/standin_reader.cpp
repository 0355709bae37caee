#include "standin_reader.h"

#include "scene_read.h"
#include "synthetic_mrsid_reader.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace Rastrel::Bridge {

namespace {

// The whole text must be consumed, so "12x", " 12" or an empty value fails instead of reading a
// prefix.
template <typename T> bool parseNumber(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// The parts must be exactly six numbers; the count check runs before parsing, so a seventh part
// fails without writing past values.
bool parseGeoCoord(const std::string& text, LTIGeoCoord& geo) {
  double values[6];
  std::istringstream parts(text);
  std::string part;
  int count = 0;
  while (std::getline(parts, part, ',')) {
    if (count == 6 || !parseNumber(part, values[count])) return false;
    ++count;
  }
  if (count != 6) return false;
  geo = LTIGeoCoord(values[0], values[1], values[2], values[3], values[4], values[5]);
  return true;
}

// A key given twice keeps its last value; any key not listed here fails the whole parse.
bool parseParameter(const std::string& key, const std::string& value, SyntheticImageParams& params) {
  if (key == "width") return parseNumber(value, params.width) && params.width > 0;
  if (key == "height") return parseNumber(value, params.height) && params.height > 0;
  if (key == "bands") return parseNumber(value, params.numBands) && params.numBands > 0;
  if (key == "levels") return parseNumber(value, params.numLevels) && params.numLevels < 32;
  if (key == "fail_strip") return parseNumber(value, params.failOnDecodeCall);
  if (key == "fail_status") return parseNumber(value, params.failStatus);
  if (key == "type") {
    if (value == "uint8") params.dataType = LTI_DATATYPE_UINT8;
    else if (value == "uint16") params.dataType = LTI_DATATYPE_UINT16;
    else return false;
    return true;
  }
  if (key == "geo") {
    // A bad geo value also leaves hasGeoCoord false.
    params.hasGeoCoord = parseGeoCoord(value, params.geoCoord);
    return params.hasGeoCoord;
  }
  return false;
}

// The whole file as text; false when it cannot be read.
// Takes "fail_array=N" out of the parameters: the bridge's N-th Java byte
// array from the opening on fails. False when N is not a number.
bool takeFailingArray(std::string& text) {
  // Only the first occurrence is taken out; a second stays in the text and later fails as an
  // unknown key. Example: in "width=8 fail_array=2 height=4", at is 8 and end is 20, so n is 2 and
  // the text becomes "width=8  height=4".
  const std::string key = "fail_array=";
  const size_t at = text.find(key);
  if (at == std::string::npos) return true;
  const size_t end = std::min(text.find_first_of(" \t\n", at), text.size());
  int n = 0;
  if (!parseNumber(text.substr(at + key.size(), end - at - key.size()), n)) return false;
  // An n of 0 or below disarms the seam.
  failByteArrayForTesting(n);
  text.erase(at, end - at);
  return true;
}

bool readFile(const LTFileSpec& fileSpec, std::string& text) {
  LTIOStreamInf* stream = LTIOStreamUtils::openReadOnlyFileStream(fileSpec);
  if (stream == nullptr) return false;
  lt_uint8 chunk[4096];
  // Reads in 4096-byte chunks until a read returns nothing; the end of the file and a read error
  // look alike here, and the check below tells them apart.
  for (lt_uint32 got; (got = stream->read(chunk, sizeof chunk)) > 0;)
    text.append(reinterpret_cast<const char*>(chunk), got);
  const bool ok = stream->getLastError() == LT_STS_Success || stream->isEOF();
  LTIOStreamUtils::closeAndDelete(stream);
  return ok;
}

}  // namespace

// Words are split on whitespace; a word without '=' fails, and an empty text leaves every
// parameter at its default.
bool parseStandInParameters(const std::string& text, SyntheticImageParams& params) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos || !parseParameter(word.substr(0, equals), word.substr(equals + 1), params))
      return false;
  }
  return true;
}

// The header bytes are not checked here, because the front has already read them to choose the
// generation; only the parameter text after them is parsed.
LT_STATUS StandInMrSIDImageReader::createStandIn(uint8_t generation, int32_t kind) {
  constexpr size_t kHeaderBytes = 8;
  std::string text;
  SyntheticImageParams params;
  if (getFileSpec() == nullptr || !readFile(*getFileSpec(), text) || text.size() < kHeaderBytes)
    return LT_STS_Failure;
  std::string parameters = text.substr(kHeaderBytes);
  if (!takeFailingArray(parameters) || !parseStandInParameters(parameters, params)) return LT_STS_Failure;
  adoptInnerReader(
      std::make_unique<SyntheticMrSIDReader>(params, generation, getUsageOption1(), getUsageOption2()), kind);
  // The open's status is the inner reader's initialisation status.
  return getInnerReader()->initialize();
}

}  // namespace Rastrel::Bridge
