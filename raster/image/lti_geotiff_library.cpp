// libgeotiff over an in-memory TIFF directory. This file includes
// libgeotiff's headers and none of GDAL's (their macros clash).

#include "lti_georef_support.h"
#include "lti_geotiff_metadata.h"

#include <geo_normalize.h>
#include <geo_tiffp.h>
#include <geotiff.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// Exported by GDAL but declared in none of its installed headers.
extern "C" {
char* GTIFGetOGISDefn(GTIF* gtif, GTIFDefn* definition);
int GTIFSetFromOGISDefn(GTIF* gtif, const char* wkt);
}

namespace Rastrel {

namespace {

// Zeroed values after every block handed to libgeotiff, a guard for its
// reads past what a key block says it holds.
constexpr lt_uint32 kPadValues = 16;

lt_uint16 expectedType(pinfo_t tag) {
  switch (tag) {
    case GEOTIFF_TAG_MODEL_PIXEL_SCALE: case GEOTIFF_TAG_MODEL_TIEPOINT: case GEOTIFF_TAG_MODEL_TRANSFORMATION:
    case GEOTIFF_TAG_GEO_DOUBLE_PARAMS:
      return TIFF_DOUBLE;
    case GEOTIFF_TAG_GEO_KEY_DIRECTORY: return TIFF_SHORT;
    case GEOTIFF_TAG_GEO_ASCII_PARAMS: return TIFF_ASCII;
    default: return 0;
  }
}

LTITIFFDirectory& directoryOf(tiff_t* tif) { return *reinterpret_cast<LTITIFFDirectory*>(tif); }

// libgeotiff's get method: a copy of the tag's values in libgeotiff's own
// allocation (it frees them), padded with zeros; 0 when absent or not of
// the type libgeotiff expects for the tag.
int getTagMethod(tiff_t* tif, pinfo_t tag, int* count, void* value) {
  const LTITIFFEntry* entry = directoryOf(tif).find(tag);
  const lt_uint16 type = expectedType(tag);
  if (entry == nullptr || type == 0 || entry->type != type || entry->count > INT_MAX / 16) return 0;
  lt_uint32 valueCount = entry->count;
  if (type == TIFF_ASCII) {
    // libgeotiff counts a text up to its NUL, which the entry may lack.
    const char* text = static_cast<const char*>(entry->getValues());
    valueCount = static_cast<lt_uint32>(text == nullptr ? 0 : strnlen(text, entry->count)) + 1;
  }
  const lt_uint32 size = LTITIFFEntry::getTypeSize(type);
  auto* copy = static_cast<char*>(_GTIFcalloc(static_cast<gsize_t>((valueCount + kPadValues) * size)));
  if (copy == nullptr) return 0;
  const size_t available = static_cast<size_t>(entry->getDataSize());
  if (available > 0) std::memcpy(copy, entry->getValues(), std::min<size_t>(available, size_t{valueCount} * size));
  *count = static_cast<int>(valueCount);
  *static_cast<char**>(value) = copy;
  return 1;
}

// libgeotiff's set method: the three key tags and the model tags become
// entries of their GeoTIFF types.
int setTagMethod(tiff_t* tif, pinfo_t tag, int count, void* value) {
  const lt_uint16 type = expectedType(tag);
  if (type == 0 || value == nullptr || count < 0) return 0;
  lt_uint32 entryCount = static_cast<lt_uint32>(count);
  if (type == TIFF_ASCII) entryCount = static_cast<lt_uint32>(std::strlen(static_cast<const char*>(value)) + 1);
  try {
    auto entry = std::make_unique<LTITIFFEntry>(tag, type, entryCount, value);
    return directoryOf(tif).add(std::move(entry)) == LT_STS_Success ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// libgeotiff's type codes, not TIFF's.
tagtype_t tagTypeMethod(tiff_t*, pinfo_t tag) {
  switch (expectedType(tag)) {
    case TIFF_DOUBLE: return TYPE_DOUBLE;
    case TIFF_SHORT: return TYPE_SHORT;
    case TIFF_ASCII: return TYPE_ASCII;
    default: return TYPE_UNKNOWN;
  }
}

// libgeotiff's complaints go nowhere: the library runs inside a JVM.
extern "C" void quietGeoTIFFErrors(GTIF*, int, const char*, ...) {}

// libgeotiff trusts the key block's counts; refuse one whose keys reach
// past the values it or its parameter tags hold.
bool keyBlockIsSound(const LTITIFFDirectory& directory) {
  const LTITIFFEntry* keyDir = directory.find(GEOTIFF_TAG_GEO_KEY_DIRECTORY);
  if (keyDir == nullptr) return true;
  if (keyDir->type != TIFF_SHORT || keyDir->count < 4) return false;
  const auto* shorts = static_cast<const lt_uint16*>(keyDir->getValues());
  if (4 + 4 * lt_uint64{shorts[3]} > keyDir->count) return false;
  for (lt_uint32 i = 1; i <= shorts[3]; ++i) {
    const lt_uint16 location = shorts[4 * i + 1];
    const lt_uint64 end = lt_uint64{shorts[4 * i + 3]} + shorts[4 * i + 2];
    if (location == 0) continue;
    const LTITIFFEntry* values = directory.find(location);
    const lt_uint16 type = expectedType(location);
    if (location != GEOTIFF_TAG_GEO_KEY_DIRECTORY && location != GEOTIFF_TAG_GEO_DOUBLE_PARAMS &&
        location != GEOTIFF_TAG_GEO_ASCII_PARAMS)
      return false;
    if (values == nullptr || values->type != type || end > values->count) return false;
    if (location == GEOTIFF_TAG_GEO_ASCII_PARAMS && shorts[4 * i + 2] == 0) return false;
  }
  return true;
}

struct HandleDeleter {
  void operator()(GTIF* handle) const { GTIFFree(handle); }
};
struct DefinitionDeleter {
  void operator()(GTIFDefn* definition) const { GTIFFreeDefn(definition); }
};

}  // namespace

namespace GeoTIFFLibrary {

void* newHandle(LTITIFFDirectory& directory) {
  if (!keyBlockIsSound(directory)) return nullptr;
  TIFFMethod methods;
  methods.get = &getTagMethod;
  methods.set = &setTagMethod;
  methods.type = &tagTypeMethod;
  return GTIFNewWithMethodsEx(reinterpret_cast<tiff_t*>(&directory), &methods, &quietGeoTIFFErrors, nullptr);
}

void freeHandle(void* handle) {
  if (handle != nullptr) GTIFFree(static_cast<GTIF*>(handle));
}

LT_STATUS directoryToWKT(LTITIFFDirectory& directory, char*& wkt) {
  wkt = nullptr;
  const std::unique_ptr<GTIF, HandleDeleter> handle(static_cast<GTIF*>(newHandle(directory)));
  if (handle == nullptr) return LT_STS_Failure;
  const std::unique_ptr<GTIFDefn, DefinitionDeleter> definition(GTIFAllocDefn());
  if (definition == nullptr) return LT_STS_OutOfMemory;
  if (!GTIFGetDefn(handle.get(), definition.get())) return LT_STS_Failure;
  LT_STATUS status = LT_STS_Success;
  char* text = takeGdalText(GTIFGetOGISDefn(handle.get(), definition.get()), status);
  if (status != LT_STS_Success) return status;
  if (text != nullptr && text[0] == '\0') {
    std::free(text);
    text = nullptr;
  }
  if (text == nullptr) return LT_STS_Failure;
  wkt = text;
  return LT_STS_Success;
}

LT_STATUS wktToDirectory(const char* wkt, LTITIFFDirectory& directory) {
  const std::unique_ptr<GTIF, HandleDeleter> handle(static_cast<GTIF*>(newHandle(directory)));
  if (handle == nullptr) return LT_STS_Failure;
  if (!GTIFSetFromOGISDefn(handle.get(), wkt)) return LT_STS_Failure;
  return GTIFWriteKeys(handle.get()) ? LT_STS_Success : LT_STS_Failure;
}

std::string keyName(lt_uint16 id) {
  const char* name = GTIFKeyName(static_cast<geokey_t>(id));
  return name != nullptr ? name : std::string();
}

std::string valueName(lt_uint16 id, int value) {
  const char* name = GTIFValueName(static_cast<geokey_t>(id), value);
  return name != nullptr ? name : std::string();
}

}  // namespace GeoTIFFLibrary

}  // namespace Rastrel
