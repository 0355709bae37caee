/*
 * Keeps a growable in-memory byte buffer behind the stream interface, with allocation functions
 * that default to malloc, free and realloc and can be replaced through the first initialize
 * overload. initialize sets the starting capacity and growth factor and is refused while the
 * stream is open; open and close only switch the open flag and set the position. Writes grow the
 * buffer through makeRoom and may start past the end of the data, which zero-fills the gap, while
 * reads stop at m_dataSize. takeBuffer hands the block over and leaves the caller to release it.
 */
#include "lti_io_dynamic_mem_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "lt_assert.h"

namespace Rastrel {

LTIODynamicMemStream::LTIODynamicMemStream() : m_alloc(&std::malloc), m_free(&std::free), m_realloc(&std::realloc) {}

LTIODynamicMemStream::~LTIODynamicMemStream() {
  // Closing only resets the flag and position; the assert checks that it reports success.
  LT_ASSERT(((close()) == ((LT_STATUS)0)));
  releaseBlock();
}

void LTIODynamicMemStream::releaseBlock() {
  if (m_data != nullptr) m_free(m_data);
  m_data = nullptr;
  m_allocatedSize = 0;
  m_dataSize = 0;
}

LT_STATUS LTIODynamicMemStream::initialize(lt_uint32 initialSize, AllocFunc allocFunc, FreeFunc freeFunc,
                                           ReallocFunc reallocFunc, float growthFactor) {
  if (m_open) return LT_STS_IO_AlreadyOpen;
  // m_realloc may be null; makeRoom then grows the block with alloc, a copy and free.
  if (allocFunc == nullptr || freeFunc == nullptr) return LT_STS_IO_InvalidArgument;
  // The block already held was made by the functions installed before.
  releaseBlock();
  m_alloc = allocFunc;
  m_free = freeFunc;
  m_realloc = reallocFunc;
  return initialize(initialSize, growthFactor);
}

LT_STATUS LTIODynamicMemStream::initialize(lt_uint32 initialSize, float growthFactor) {
  if (m_open) return LT_STS_IO_AlreadyOpen;
  // The factor must lie in (1, 2]; the negated test also rejects NaN, since every comparison with
  // it is false.
  if (!(growthFactor > 1.0f && growthFactor <= 2.0f)) return LT_STS_IO_InvalidArgument;
  if (initialSize > kMaxSize) return LT_STS_IO_InvalidArgument;
  LT_ASSERT(m_data == 0);
  releaseBlock();
  m_growthFactor = growthFactor;
  m_initialSize = initialSize;
  // A zero size allocates nothing; the first write allocates through makeRoom.
  if (initialSize > 0) {
    m_data = static_cast<lt_uint8*>(m_alloc(initialSize));
    if (m_data == nullptr) return LT_STS_IO_OutOfMemory;
  }
  m_allocatedSize = initialSize;
  m_dataSize = 0;
  m_position = 0;
  m_eof = false;
  return LT_STS_Success;
}

LT_STATUS LTIODynamicMemStream::open() {
  if (m_open) return LT_STS_Success;
  m_eof = false;
  m_open = true;
  m_position = 0;
  return LT_STS_Success;
}

LT_STATUS LTIODynamicMemStream::close() {
  if (m_open) {
    // Marks the stream closed; open sets the position back to 0.
    m_position = kClosedPosition;
    m_open = false;
  }
  return LT_STS_Success;
}

lt_uint32 LTIODynamicMemStream::read(lt_uint8* buffer, lt_uint32 count) {
  m_lastError = LT_STS_Failure;
  if (!m_open || buffer == nullptr) return 0;
  // A seek may leave the position past the data; it is pulled back to the end here.
  if (m_position >= m_dataSize) {
    m_position = m_dataSize;
    m_eof = true;
    return 0;
  }
  const lt_uint32 available = m_dataSize - m_position;
  const lt_uint32 n = std::min(count, available);
  std::memcpy(buffer, m_data + m_position, n);
  m_position += n;
  m_eof = n < count;
  return n;
}

bool LTIODynamicMemStream::makeRoom(lt_uint64 need) {
  if (need > kMaxSize) return false;
  if (need <= m_allocatedSize) return true;
  // Grow geometrically so that appending costs amortised constant time; the
  // growth factor of a copy made by duplicate is kept as well.
  const double proposal = static_cast<double>(m_allocatedSize) * m_growthFactor;
  // The larger of the request and the grown size wins. Example: 1000 bytes held, factor 1.5: a
  // need of 1200 allocates 1500, while a need of 2000 allocates 2000.
  const lt_uint64 wanted = std::max<lt_uint64>(need, static_cast<lt_uint64>(std::min(proposal, double(kMaxSize))));
  const auto newSize = static_cast<lt_uint32>(std::min<lt_uint64>(wanted, kMaxSize));
  lt_uint8* block = nullptr;
  if (m_realloc != nullptr) {
    block = static_cast<lt_uint8*>(m_realloc(m_data, newSize));
  } else {
    block = static_cast<lt_uint8*>(m_alloc(newSize));
    // The old content is copied only when both blocks exist; if the new allocation fails, the old
    // block is kept as it was.
    if (block != nullptr && m_data != nullptr) {
      std::memcpy(block, m_data, m_allocatedSize);
      m_free(m_data);
    }
  }
  if (block == nullptr) return false;
  m_data = block;
  m_allocatedSize = newSize;
  return true;
}

lt_uint32 LTIODynamicMemStream::write(const lt_uint8* buffer, lt_uint32 count) {
  m_lastError = LT_STS_Failure;
  if (!m_open || buffer == nullptr) return 0;
  m_eof = false;
  // Summed in 64 bits so position plus count can't wrap before makeRoom compares it with kMaxSize.
  const lt_uint64 end = static_cast<lt_uint64>(m_position) + count;
  if (!makeRoom(end)) {
    m_lastError = LT_STS_IO_OutOfMemory;
    return 0;
  }
  // The gap between the old end of data and a position set past it by seek is filled with zeros.
  if (m_position > m_dataSize) std::memset(m_data + m_dataSize, 0, m_position - m_dataSize);
  if (count > 0) std::memcpy(m_data + m_position, buffer, count);
  m_position = static_cast<lt_uint32>(end);
  m_dataSize = std::max(m_dataSize, m_position);
  return count;
}

LT_STATUS LTIODynamicMemStream::seek(lt_int64 offset, LTIOSeekOrigin origin) {
  // Offsets outside the signed 32-bit range are refused before the origin is applied.
  if (offset < -2147483648LL || offset > 2147483647LL) return LT_STS_IO_InvalidArgument;
  lt_int64 target = 0;
  switch (origin) {
    case LTIO_SEEK_FROM_START: target = offset; break;
    case LTIO_SEEK_FROM_CURRENT: target = static_cast<lt_int64>(m_position) + offset; break;
    case LTIO_SEEK_FROM_END: target = static_cast<lt_int64>(m_dataSize) + offset; break;
    default: return LT_STS_Failure;
  }
  if (!m_open) return LT_STS_Failure;
  m_eof = false;
  // A target past the data is allowed up to kMaxSize; a later write fills the gap with zeros.
  if (target < 0 || target > static_cast<lt_int64>(kMaxSize)) return LT_STS_IO_InvalidArgument;
  m_position = static_cast<lt_uint32>(target);
  return LT_STS_Success;
}

lt_int64 LTIODynamicMemStream::tell() {
  m_lastError = LT_STS_Failure;
  if (!m_open) return -1;
  return static_cast<lt_int64>(m_position);
}

LTIOStreamInf* LTIODynamicMemStream::duplicate() {
  LTIODynamicMemStream* copy = new (std::nothrow) LTIODynamicMemStream();
  if (copy == nullptr) {
    m_lastError = LT_STS_IO_OutOfMemory;
    return nullptr;
  }
  copy->m_alloc = m_alloc;
  copy->m_free = m_free;
  copy->m_realloc = m_realloc;
  copy->m_initialSize = m_initialSize;
  copy->m_growthFactor = m_growthFactor;
  // The new block has the full allocated size, but only the m_dataSize bytes in use are copied
  // into it.
  if (m_allocatedSize > 0) {
    copy->m_data = static_cast<lt_uint8*>(m_alloc(m_allocatedSize));
    if (copy->m_data == nullptr) {
      delete copy;
      m_lastError = LT_STS_IO_OutOfMemory;
      return nullptr;
    }
    std::memcpy(copy->m_data, m_data, m_dataSize);
  }
  copy->m_allocatedSize = m_allocatedSize;
  copy->m_dataSize = m_dataSize;
  return copy;
}

LT_STATUS LTIODynamicMemStream::takeBuffer(void*& block) {
  // The caller now owns the block; the stream is left empty and closed.
  block = m_data;
  m_data = nullptr;
  m_allocatedSize = 0;
  m_dataSize = 0;
  return close();
}

}  // namespace Rastrel
