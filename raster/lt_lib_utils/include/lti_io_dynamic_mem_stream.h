#pragma once
// LTIODynamicMemStream: a growable block of memory as a stream. Positions and
// data sizes stay within 0 .. 2^31 - 1; the data survives close and reopen.

#include <cstddef>

#include "lti_io_stream.h"

namespace Rastrel {

class LTIODynamicMemStream : public LTIOStreamInf {
 public:
  using AllocFunc = void* (*)(std::size_t size);
  using FreeFunc = void (*)(void* block);
  using ReallocFunc = void* (*)(void* block, std::size_t size);

  LTIODynamicMemStream();
  ~LTIODynamicMemStream() override;
  LTIODynamicMemStream(const LTIODynamicMemStream&) = delete;
  LTIODynamicMemStream& operator=(const LTIODynamicMemStream&) = delete;

  // Installs the three functions (reallocate may be null), then as below.
  LT_STATUS initialize(lt_uint32 initialSize, AllocFunc allocFunc, FreeFunc freeFunc, ReallocFunc reallocFunc,
                       float growthFactor);
  // 145012 when open; 145011 unless 1 < growthFactor <= 2; 145013 when the
  // initial block cannot be had. The stream stays closed.
  LT_STATUS initialize(lt_uint32 initialSize = 4096, float growthFactor = 1.6f);

  bool isEOF() override { return m_eof; }
  bool isOpen() override { return m_open; }
  // Opening an open stream returns 0 and changes nothing.
  LT_STATUS open() override;
  LT_STATUS close() override;
  lt_uint32 read(lt_uint8* buffer, lt_uint32 count) override;
  // Fills a gap before the position with zero bytes. A write that would end
  // past 2^31 - 1, or finds no memory, writes nothing and sets 145013.
  lt_uint32 write(const lt_uint8* buffer, lt_uint32 count) override;
  // 145011 for a target outside 0 .. 2^31 - 1; the position does not move.
  LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) override;
  lt_int64 tell() override;
  LTIOStreamInf* duplicate() override;
  LT_STATUS getLastError() const override { return m_lastError; }
  const char* getID() const override { return "lt_dynamicmemstream:"; }

  // Hands the data block to the caller, who frees it with the stream's free
  // function; the stream is left empty and closed. Returns the close status.
  LT_STATUS takeBuffer(void*& block);

  lt_uint32 getDataSize() const { return m_dataSize; }
  lt_uint32 getAllocatedSize() const { return m_allocatedSize; }
  const lt_uint8* getData() const { return m_data; }

  static constexpr lt_uint32 kMaxSize = 2147483647u;
  static constexpr lt_uint32 kClosedPosition = 4294967295u;

 private:
  bool makeRoom(lt_uint64 need);
  void releaseBlock();

  lt_uint8* m_data = nullptr;
  lt_uint32 m_initialSize = 0;
  lt_uint32 m_allocatedSize = 0;
  lt_uint32 m_dataSize = 0;
  lt_uint32 m_position = kClosedPosition;
  bool m_open = false;
  AllocFunc m_alloc;
  FreeFunc m_free;
  ReallocFunc m_realloc;
  LT_STATUS m_lastError = LT_STS_Failure;
  bool m_eof = false;
  float m_growthFactor = 0.0f;
};

}  // namespace Rastrel
