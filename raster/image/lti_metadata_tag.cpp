/*
 * Maps metadata tag numbers to their keys and back by linear scans of one constant table built
 * from the header's tag list. It also hands out that table with its row count.
 */
#include "lti_metadata_tag.h"

#include <cstring>
#include <iterator>

namespace Rastrel {

namespace {
constexpr LTIMetadataTagRow kTagTable[] = {
#define RASTREL_TAG_ROW(number, name, key) {number, key},
    RASTREL_METADATA_TAGS(RASTREL_TAG_ROW)
#undef RASTREL_TAG_ROW
};
}  // namespace

const char* metadataTagToKey(LTIMetadataTag tag) {
  for (const auto& row : kTagTable)
    if (row.tag == tag) return row.key;
  return nullptr;
}

LTIMetadataTag metadataKeyToTag(const char* key) {
  // A null key skips the scan, because strcmp needs two strings.
  if (key != nullptr)
    for (const auto& row : kTagTable)
      if (std::strcmp(row.key, key) == 0) return static_cast<LTIMetadataTag>(row.tag);
  return LTI_METADATA_TAG_NO_KEY;
}

const LTIMetadataTagRow* metadataTagTable(uint32_t& rowCount) {
  rowCount = static_cast<uint32_t>(std::size(kTagTable));
  return kTagTable;
}

}  // namespace Rastrel
