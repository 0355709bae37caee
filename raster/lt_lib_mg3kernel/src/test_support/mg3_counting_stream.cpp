/*
 * A test stream over a memory stream that records every open, close, read, seek and duplicate in a
 * StreamCounts shared with its duplicates. It fails the call whose running count reaches a
 * configured number. The bytes are loaded into the memory stream at construction, which then
 * closes it, so callers must open it first. Each duplicate loads the same shared bytes into its
 * own memory stream and keeps its own position.
 */
#include "mg3_counting_stream.h"

#include <stdexcept>

namespace Rastrel::TestSupport {

namespace {
void fill(LTIODynamicMemStream& memory, const std::vector<lt_uint8>& bytes) {
  // The capacity is size + 1, so empty input still asks for a non-zero size. Failures throw, since
  // the helper returns no status.
  if (memory.initialize(static_cast<lt_uint32>(bytes.size() + 1)) != LT_STS_Success || memory.open() != LT_STS_Success)
    throw std::runtime_error("memory stream");
  if (!bytes.empty() && memory.write(bytes.data(), static_cast<lt_uint32>(bytes.size())) != bytes.size())
    throw std::runtime_error("memory stream write");
  // Rewound, so reading starts at the first byte.
  memory.seek(0, LTIO_SEEK_FROM_START);
}
}  // namespace

CountingStream::CountingStream(const std::vector<lt_uint8>& bytes)
    : CountingStream(std::make_shared<const std::vector<lt_uint8>>(bytes), std::make_shared<StreamCounts>()) {}

CountingStream::CountingStream(std::shared_ptr<const std::vector<lt_uint8>> bytes,
                               std::shared_ptr<StreamCounts> counts)
    : m_bytes(std::move(bytes)), m_counts(std::move(counts)) {
  fill(m_memory, *m_bytes);
  // Left closed; open reopens it and rewinds.
  m_memory.close();
}

LT_STATUS CountingStream::open() {
  // The count rises before the comparison, so failOpenAt = 2 fails the second open across all
  // duplicates. With 0 no call fails, since the count is already 1 at the first call. A failed
  // open leaves the memory stream closed.
  if (++m_counts->opens == m_counts->failOpenAt) return m_lastError = 145003;
  const LT_STATUS status = m_memory.open();
  if (status == LT_STS_Success) m_memory.seek(0, LTIO_SEEK_FROM_START);
  return status;
}

LT_STATUS CountingStream::close() {
  ++m_counts->closes;
  return m_memory.close();
}

lt_uint32 CountingStream::read(lt_uint8* buffer, lt_uint32 count) {
  // A failed read returns 0 without touching the memory stream or bytesRead.
  if (++m_counts->reads == m_counts->failReadAt) {
    m_lastError = LT_STS_Failure;
    return 0;
  }
  const lt_uint32 got = m_memory.read(buffer, count);
  m_counts->bytesRead += got;
  // A short read takes the memory stream's last error as its own.
  if (got < count) m_lastError = m_memory.getLastError();
  return got;
}

LT_STATUS CountingStream::seek(lt_int64 offset, LTIOSeekOrigin origin) {
  if (++m_counts->seeks == m_counts->failSeekAt) return LT_STS_IO_InvalidArgument;
  return m_memory.seek(offset, origin);
}

LTIOStreamInf* CountingStream::duplicate() {
  ++m_counts->duplicates;
  if (m_counts->failDuplicate) return nullptr;
  // The duplicate shares bytes and counters but starts closed, like a new stream.
  return new CountingStream(m_bytes, m_counts);
}

std::unique_ptr<LTIODynamicMemStream> memoryStream(const std::vector<lt_uint8>& bytes) {
  auto stream = std::make_unique<LTIODynamicMemStream>();
  fill(*stream, bytes);
  return stream;
}

std::vector<lt_uint8> streamBytes(const LTIODynamicMemStream& stream) {
  const lt_uint8* data = stream.getData();
  // A stream holding no data yields an empty vector.
  return data == nullptr ? std::vector<lt_uint8>() : std::vector<lt_uint8>(data, data + stream.getDataSize());
}

}  // namespace Rastrel::TestSupport
