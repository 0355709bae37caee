// Memory streams over test bytes.
#pragma once

#include "lti_foundation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Rastrel {

inline std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// An open memory stream holding the bytes, positioned at its start.
inline std::unique_ptr<LTIODynamicMemStream> memoryStream(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<LTIODynamicMemStream>();
  if (stream->initialize(1024, 2.0f) != LT_STS_Success || stream->open() != LT_STS_Success) return nullptr;
  if (!bytes.empty() && stream->write(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) return nullptr;
  if (stream->seek(0, LTIO_SEEK_FROM_START) != LT_STS_Success) return nullptr;
  return stream;
}

// Everything the stream holds, read from its start.
inline std::vector<uint8_t> streamBytes(LTIOStreamInf& stream) {
  std::vector<uint8_t> bytes;
  if (stream.seek(0, LTIO_SEEK_FROM_START) != LT_STS_Success) return bytes;
  uint8_t chunk[4096];
  for (uint32_t got; (got = stream.read(chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  return bytes;
}

}  // namespace Rastrel
