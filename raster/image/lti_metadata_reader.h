// Readers of metadata from a stream into a metadata database.
#pragma once

#include "lti_foundation.h"
#include "lti_metadata_record.h"

#include <string>
#include <vector>

namespace Rastrel {

class LTIMetadataReader {
public:
  explicit LTIMetadataReader(LTIMetadataDatabase& database) : m_database(database) {}
  virtual ~LTIMetadataReader() = default;
  virtual LT_STATUS read() = 0;

protected:
  LTIMetadataDatabase& m_database;
};

// Reads one classical metadata block (big-endian records ending with
// "IMAGE::EOM") from the stream's current position.
class LTIMetadataClassicalReader : public LTIMetadataReader {
public:
  static constexpr uint32_t LTI_CLASSICAL_METADATA_MAX_KEY_NAME_SIZE = 100;

  LTIMetadataClassicalReader(LTIMetadataDatabase& database, LTIOStreamInf& stream)
      : LTIMetadataReader(database), m_stream(stream) {}
  LT_STATUS read() override;

private:
  struct RawRecord;
  LT_STATUS readRecord(LTIOBigEndianReader& reader, RawRecord& record, bool& endOfBlock);
  LT_STATUS readShape(LTIOBigEndianReader& reader, RawRecord& record);
  bool readValues(LTIOBigEndianReader& reader, RawRecord& record);
  static bool readText(LTIOBigEndianReader& reader, std::vector<char>& out, uint64_t maxBytes);
  int64_t bytesLeft() const;

  LTIOStreamInf& m_stream;
};

}  // namespace Rastrel
