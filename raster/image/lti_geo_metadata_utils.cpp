// The spatial-reference services over GDAL. This file includes GDAL's
// headers and none of libgeotiff's (their macros clash).

#include "lti_geo_metadata_utils.h"

#include "lti_gdal_reference.h"
#include "lti_georef_support.h"
#include "lti_geotiff_metadata.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace Rastrel {

// ---------------------------------------------------------------------------
// The GDAL discipline

LTIGdalSession::LTIGdalSession(bool numericC) : m_lock(gdalMutex()) {
  if (numericC) m_status = m_locale.set(LC_NUMERIC, "C");
  CPLPushErrorHandler(CPLQuietErrorHandler);
}

// Undoes the constructor in reverse: the handler pushed there is popped, then the locale restored.
// The mutex member is released only after this body, when members are destroyed.
LTIGdalSession::~LTIGdalSession() {
  CPLPopErrorHandler();
  m_locale.restore();
}

char* takeGdalText(char* gdalText, LT_STATUS& status) {
  // A null text returns null and leaves status as it was.
  if (gdalText == nullptr) return nullptr;
  // The size counts the NUL, so the copy keeps its terminator.
  const size_t size = std::strlen(gdalText) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) {
    status = LT_STS_OutOfMemory;
  } else {
    std::memcpy(copy, gdalText, size);
  }
  // GDAL's text is freed on both paths. After a failed malloc the result is null with status
  // OutOfMemory, which is how a caller tells that case from GDAL giving no text.
  VSIFree(gdalText);
  return copy;
}

char* exportGdalWKT(OGRSpatialReferenceH reference, LT_STATUS& status) {
  char* gdalText = nullptr;
  // On a failed export status is not touched and null comes back, so callers treat null with a
  // success status as "no WKT".
  if (OSRExportToWkt(reference, &gdalText) != OGRERR_NONE) {
    if (gdalText != nullptr) VSIFree(gdalText);
    return nullptr;
  }
  return takeGdalText(gdalText, status);
}

namespace {

using SpatialReference = LTIGdalReference;
OGRSpatialReferenceH handle(const SpatialReference& reference) { return gdalHandle(reference); }

// A reference from a WKT, null when GDAL cannot read it. Call in a session.
SpatialReference referenceFromWKT(const char* wkt) {
  // A null WKT gives a null reference without calling GDAL.
  if (wkt == nullptr) return nullptr;
  return SpatialReference(OSRNewSpatialReference(wkt));
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration

LTUtilMutex* LTIGeoMetadataUtils::getMutex() { return &gdalMutex(); }

LT_STATUS LTIGeoMetadataUtils::checkGdalData() {
  // Unset and "not a directory" both give NoGdalData.
  const char* directory = CPLGetConfigOption("GDAL_DATA", nullptr);
  if (directory == nullptr) return LT_STS_GEO_NoGdalData;
  return LTFileUtils::isDirectory(LTFileSpec(directory)) ? LT_STS_Success : LT_STS_GEO_NoGdalData;
}

LT_STATUS LTIGeoMetadataUtils::checkProjSO() {
  // The PROJSO check is reached only when GDAL_DATA is sound, so a missing data directory is
  // reported first.
  const LT_STATUS status = checkGdalData();
  if (status != LT_STS_Success) return status;
  const char* library = CPLGetConfigOption("PROJSO", nullptr);
  if (library == nullptr || !LTFileUtils::fileExists(library)) return LT_STS_GEO_NoProjLibrary;
  return LT_STS_Success;
}

// ---------------------------------------------------------------------------
// WKT services

LT_STATUS LTIGeoMetadataUtils::wktFromUserInput(const char* definition, char*& wkt) {
  // Cleared first so every failure path leaves the caller's pointer null.
  wkt = nullptr;
  LT_STATUS status = checkGdalData();
  if (status != LT_STS_Success) return status;
  // Checked after the data directory, so a missing GDAL_DATA outranks a null definition.
  if (definition == nullptr) return LT_STS_GEO_UserDefinition;
  const LTIGdalSession session(true);
  if (session.status() != LT_STS_Success) return session.status();
  // An empty reference is made first and then filled from the definition.
  const SpatialReference reference(OSRNewSpatialReference(nullptr));
  if (reference == nullptr) return LT_STS_OutOfMemory;
  // The limitations keep GDAL from opening files or URLs the text names.
  OGRSpatialReference* srs = OGRSpatialReference::FromHandle(handle(reference));
  // A definition GDAL cannot parse and one that parses but fails validation both give
  // UserDefinition.
  if (srs->SetFromUserInput(definition, OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) != OGRERR_NONE ||
      OSRValidate(handle(reference)) != OGRERR_NONE)
    return LT_STS_GEO_UserDefinition;
  wkt = exportGdalWKT(handle(reference), status);
  if (status != LT_STS_Success) return status;
  // Null without a memory error means GDAL gave no text, which also counts as an unusable
  // definition.
  return wkt != nullptr ? LT_STS_Success : LT_STS_GEO_UserDefinition;
}

LT_STATUS LTIGeoMetadataUtils::validateWKT(const char* wkt) {
  const LTIGdalSession session(true);
  if (session.status() != LT_STS_Success) return session.status();
  const SpatialReference reference = referenceFromWKT(wkt);
  if (reference == nullptr || OSRValidate(handle(reference)) != OGRERR_NONE) return LT_STS_GEO_InvalidWKT;
  return LT_STS_Success;
}

namespace {

// GDAL's messages while a WKT is explained; used only under gdalMutex.
std::string& explanationCollector() {
  // A function-local static shared by every explainWKT call; that function clears it before and
  // after use.
  static std::string collected;
  return collected;
}

// Messages are joined with newlines, and a null message adds an empty line. The try block keeps
// exceptions from crossing into GDAL's C code.
void CPL_STDCALL collectMessage(CPLErr, CPLErrorNum, const char* message) {
  try {
    std::string& collected = explanationCollector();
    if (!collected.empty()) collected += '\n';
    collected += message != nullptr ? message : "";
  } catch (...) {
    // A message for which no memory can be had is dropped.
  }
}

// Sets a thread-local GDAL option and gives the earlier value back on exit,
// also when there was none.
class ThreadOptionOverride {
public:
  ThreadOptionOverride(const char* name, const char* value) : m_name(name) {
    // The earlier value is copied into a std::string so the restore does not depend on GDAL's
    // storage of it once it is replaced.
    const char* earlier = CPLGetThreadLocalConfigOption(name, nullptr);
    m_hadValue = earlier != nullptr;
    if (m_hadValue) m_earlier = earlier;
    CPLSetThreadLocalConfigOption(name, value);
  }
  // With no earlier value the option is set back to null, clearing it.
  ~ThreadOptionOverride() { CPLSetThreadLocalConfigOption(m_name, m_hadValue ? m_earlier.c_str() : nullptr); }
  ThreadOptionOverride(const ThreadOptionOverride&) = delete;
  ThreadOptionOverride& operator=(const ThreadOptionOverride&) = delete;

private:
  // The name is kept as a pointer, so it must outlive the object; the one use passes a literal.
  const char* m_name;
  std::string m_earlier;
  bool m_hadValue = false;
};

}  // namespace

LT_STATUS LTIGeoMetadataUtils::explainWKT(const char* wkt, char*& explanation) {
  explanation = nullptr;
  const LTIGdalSession session(true);
  if (session.status() != LT_STS_Success) return session.status();
  // Cleared before the handler goes in, so text left from an earlier call cannot leak into this
  // explanation.
  explanationCollector().clear();
  // Pushed above the session's quiet handler, so messages are collected instead of dropped. It is
  // popped before the session's destructor pops its own.
  CPLPushErrorHandler(collectMessage);
  {
    // With CPL_DEBUG on, GDAL's debug messages are collected too. The inner scope destroys the
    // reference and restores the option before the handler comes off, so messages raised meanwhile
    // are still caught.
    const ThreadOptionOverride debug("CPL_DEBUG", "ON");
    const SpatialReference reference = referenceFromWKT(wkt);
    // The validation result is ignored; only the messages count. For unreadable text, GDAL's parse
    // messages become the explanation.
    if (reference != nullptr) OSRValidate(handle(reference));
  }
  CPLPopErrorHandler();
  std::string& collected = explanationCollector();
  if (!collected.empty()) {
    // A failed malloc leaves explanation null and still returns success.
    explanation = static_cast<char*>(std::malloc(collected.size() + 1));
    if (explanation != nullptr) std::memcpy(explanation, collected.c_str(), collected.size() + 1);
  }
  collected.clear();
  // Releases the static string's buffer, not just its contents.
  collected.shrink_to_fit();
  return LT_STS_Success;
}

bool LTIGeoMetadataUtils::isSameWKT(const char* first, const char* second) {
  const LTIGdalSession session(true);
  const SpatialReference a = referenceFromWKT(first);
  const SpatialReference b = referenceFromWKT(second);
  // Either text being unreadable gives false.
  return a != nullptr && b != nullptr && OSRIsSame(handle(a), handle(b)) != 0;
}

namespace {

// The keyword before the text's first "[" (or "{"): false when there is no
// bracket or the keyword is longer than 30 characters.
bool rootKeyword(const char* wkt, std::string& keyword) {
  const char* bracket = std::strchr(wkt, '[');
  // '{' is looked for only when the text has no '[' at all.
  if (bracket == nullptr) bracket = std::strchr(wkt, '{');
  if (bracket == nullptr) return false;
  const char* start = bracket;
  while (start > wkt && !std::isspace(static_cast<unsigned char>(start[-1])) && start[-1] != ':') --start;
  if (bracket - start > 30) return false;
  keyword.assign(start, bracket);
  return true;
}

bool isWKT1Root(const std::string& keyword) {
  // EQUAL ignores case, so "projcs" matches too.
  for (const char* root : {"PROJCS", "GEOGCS", "GEOCCS", "VERT_CS", "COMPD_CS", "FITTED_CS", "LOCAL_CS"})
    if (EQUAL(keyword.c_str(), root)) return true;
  return false;
}

}  // namespace

LT_STATUS LTIGeoMetadataUtils::getEPSGCode(const char* wkt, lt_int32& code) {
  code = -1;
  std::string keyword;
  if (wkt == nullptr || !rootKeyword(wkt, keyword)) return LT_STS_GEO_InvalidWKT;
  // Only the WKT 1 roots carry the authority this looks for.
  if (!isWKT1Root(keyword)) return LT_STS_Success;
  const LTIGdalSession session(true);
  if (session.status() != LT_STS_Success) return session.status();
  const SpatialReference reference = referenceFromWKT(wkt);
  if (reference == nullptr) return LT_STS_GEO_InvalidWKT;
  // The authority is read from the root node that the keyword names.
  const char* authority = OSRGetAuthorityName(handle(reference), keyword.c_str());
  const char* codeText = OSRGetAuthorityCode(handle(reference), keyword.c_str());
  if (authority == nullptr || codeText == nullptr || !EQUAL(authority, "EPSG")) return LT_STS_Success;
  int number = 0;
  const char* end = codeText + std::strlen(codeText);
  // Only a missing leading digit stops here. "123abc" still parses as 123, since just the start of
  // the parse is checked.
  if (std::from_chars(codeText, end, number).ptr == codeText) return LT_STS_Success;
  const SpatialReference imported(OSRNewSpatialReference(nullptr));
  // The code is kept only if importing it from GDAL's EPSG data gives a system OSRIsSame accepts.
  // Otherwise code stays -1 while the status is still success.
  if (imported != nullptr && OSRImportFromEPSG(handle(imported), number) == OGRERR_NONE &&
      OSRIsSame(handle(imported), handle(reference)))
    code = number;
  return LT_STS_Success;
}

namespace {

bool isKeywordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Cuts the text before the keyword of each '[' that follows the first one. Example: "A[B[1],C[2]]"
// gives "A[", then "\n  B[1],", then "\n  C[2]]". The depth after "B[1]," is still 1, so C gets
// the same two blanks. A final newline is added.
std::string formatWKT(const char* wkt) {
  std::string out;
  if (wkt == nullptr) return out;
  const std::string text(wkt);
  // Caps indentation at 3 x 71 - 1 = 212 blanks.
  constexpr int maxDepth = 71;
  int depth = 0;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.size();
    const size_t first = text.find('[', position);
    if (first != std::string::npos) {
      const size_t next = text.find('[', first + 1);
      if (next != std::string::npos) {
        end = next;
        while (end > first + 1 && isKeywordChar(text[end - 1])) --end;
      }
    }
    // Depth 0 is not indented, and neither is the negative depth that unmatched ']' can leave.
    if (depth > 0) {
      // A newline and 3 x depth - 1 blanks.
      out += '\n';
      out.append(static_cast<size_t>(3 * std::min(depth, maxDepth) - 1), ' ');
    }
    const std::string segment = text.substr(position, end - position);
    out += segment;
    for (char c : segment) {
      if (c == '[') ++depth;
      if (c == ']') --depth;
    }
    position = end;
  }
  out += '\n';
  return out;
}

}  // namespace

LT_STATUS LTIGeoMetadataUtils::printWKT(const char* wkt, LTIOStreamInf& stream) {
  const std::string text = formatWKT(wkt);
  // The count of bytes written is not checked; the result is always success.
  stream.write(reinterpret_cast<const lt_uint8*>(text.data()), static_cast<lt_uint32>(text.size()));
  return LT_STS_Success;
}

LT_STATUS LTIGeoMetadataUtils::printWKT(const char* wkt, std::FILE* stream) {
  const std::string text = formatWKT(wkt);
  // A null stream writes nothing and still succeeds.
  if (stream != nullptr) std::fwrite(text.data(), 1, text.size(), stream);
  return LT_STS_Success;
}

LT_STATUS LTIGeoMetadataUtils::removeGeoMetadata(LTIMetadataDatabase& metadata) {
  // The removals stop at the first failure; the later ones are then skipped.
  LT_STATUS status = LTIGeoTIFFMetadata::removeGeoTIFFKeys(metadata);
  if (status == LT_STS_Success) status = LTIGeoTIFFMetadata::removeEPSGCode(metadata);
  if (status == LT_STS_Success) status = LTIGeoTIFFMetadata::removeIMGProjection(metadata);
  return status;
}

}  // namespace Rastrel
