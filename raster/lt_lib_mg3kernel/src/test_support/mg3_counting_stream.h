#pragma once
// A stream over a copy of some bytes (a memory stream underneath) that
// counts what is done to it and can fail its n-th open, read or seek. Its
// duplicates share the bytes and the counters.

#include <memory>
#include <vector>

#include "lti_io_dynamic_mem_stream.h"

namespace Rastrel::TestSupport {

struct StreamCounts {
  lt_uint32 opens = 0;
  lt_uint32 closes = 0;
  lt_uint32 reads = 0;
  lt_uint32 seeks = 0;
  lt_uint32 duplicates = 0;
  lt_uint64 bytesRead = 0;
  // The n-th call (counted over all duplicates) fails; 0: none.
  lt_uint32 failOpenAt = 0;
  lt_uint32 failReadAt = 0;
  lt_uint32 failSeekAt = 0;
  bool failDuplicate = false;
};

class CountingStream : public LTIOStreamInf {
 public:
  // Closed, over a copy of the bytes.
  explicit CountingStream(const std::vector<lt_uint8>& bytes);
  CountingStream(std::shared_ptr<const std::vector<lt_uint8>> bytes, std::shared_ptr<StreamCounts> counts);
  ~CountingStream() override = default;

  StreamCounts& counts() { return *m_counts; }
  std::shared_ptr<StreamCounts> sharedCounts() const { return m_counts; }

  bool isEOF() override { return m_memory.isEOF(); }
  bool isOpen() override { return m_memory.isOpen(); }
  LT_STATUS open() override;
  LT_STATUS close() override;
  lt_uint32 read(lt_uint8* buffer, lt_uint32 count) override;
  lt_uint32 write(const lt_uint8*, lt_uint32) override { return 0; }
  LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) override;
  lt_int64 tell() override { return m_memory.tell(); }
  LTIOStreamInf* duplicate() override;
  LT_STATUS getLastError() const override { return m_lastError; }
  const char* getID() const override { return "counting-stream:"; }

 private:
  std::shared_ptr<const std::vector<lt_uint8>> m_bytes;
  std::shared_ptr<StreamCounts> m_counts;
  LTIODynamicMemStream m_memory;
  LT_STATUS m_lastError = LT_STS_Failure;
};

// An open memory stream holding the bytes, positioned at 0.
std::unique_ptr<LTIODynamicMemStream> memoryStream(const std::vector<lt_uint8>& bytes);
// Everything a memory stream holds.
std::vector<lt_uint8> streamBytes(const LTIODynamicMemStream& stream);

}  // namespace Rastrel::TestSupport
