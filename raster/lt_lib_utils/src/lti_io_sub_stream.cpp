/*
 * Presents the byte range from start to end of another stream as a stream of its own. Positions in
 * the inner stream stay absolute: seeks are translated into it and checked against the window,
 * tell subtracts the start, and reads and writes are cut off at the end. The inner stream may be
 * owned, in which case release deletes it; a duplicate shares it without owning it.
 */
#include "lti_io_sub_stream.h"

#include <new>

namespace Rastrel {

LTIOSubStream::~LTIOSubStream() { release(); }

// Closes the inner stream whether or not it is owned, deletes it only if owned, and clears the
// bounds.
void LTIOSubStream::release() {
  if (m_inner != nullptr) {
    (void)close();
    if (m_ownsInner) delete m_inner;
  }
  m_inner = nullptr;
  m_ownsInner = false;
  m_start = 0;
  m_end = 0;
}

// When end < start, the pointer and bounds are still stored, but ownership is not taken and
// failure is returned.
LT_STATUS LTIOSubStream::initialize(LTIOStreamInf* inner, lt_int64 start, lt_int64 end, bool ownsInner) {
  release();
  m_inner = inner;
  m_eof = false;
  m_start = start;
  m_end = end;
  if (end < start) return LT_STS_Failure;
  m_ownsInner = ownsInner;
  return LT_STS_Success;
}

bool LTIOSubStream::isOpen() { return m_inner != nullptr && m_inner->isOpen(); }

LT_STATUS LTIOSubStream::open() {
  if (m_inner == nullptr) return LT_STS_Failure;
  m_eof = false;
  if (!m_inner->isOpen()) {
    const LT_STATUS status = m_inner->open();
    if (!LT_SUCCESS(status)) return status;
  }
  return m_inner->seek(m_start, LTIO_SEEK_FROM_START);
}

LT_STATUS LTIOSubStream::close() {
  if (m_inner == nullptr) return LT_STS_Success;
  return m_inner->close();
}

// Example: with a window from 100 to 200, an inner position of 190 and a count of 20, 210 passes
// the end, so only 10 bytes are read and m_eof is set.
lt_uint32 LTIOSubStream::read(lt_uint8* buffer, lt_uint32 count) {
  if (m_inner == nullptr) return 0;
  const lt_int64 position = m_inner->tell();
  if (position < 0) {
    m_eof = false;
    return 0;
  }
  if (position + static_cast<lt_int64>(count) <= m_end) {
    const lt_uint32 n = m_inner->read(buffer, count);
    if (n < count) m_eof = true;
    return n;
  }
  m_eof = true;
  if (position >= m_end) return 0;
  return m_inner->read(buffer, static_cast<lt_uint32>(m_end - position));
}

lt_uint32 LTIOSubStream::write(const lt_uint8* buffer, lt_uint32 count) {
  if (m_inner == nullptr) return 0;
  m_eof = false;
  const lt_int64 position = m_inner->tell();
  if (position < 0) return 0;
  if (position + static_cast<lt_int64>(count) <= m_end) return m_inner->write(buffer, count);
  if (position >= m_end) return 0;
  return m_inner->write(buffer, static_cast<lt_uint32>(m_end - position));
}

// Offsets from start and end are relative to the window edges; offsets from current are added to
// the absolute inner position. The result must lie within m_start and m_end. Example: with a
// window from 100 to 200, seek(-10, LTIO_SEEK_FROM_END) goes to inner offset 190.
LT_STATUS LTIOSubStream::seek(lt_int64 offset, LTIOSeekOrigin origin) {
  if (m_inner == nullptr) return LT_STS_Failure;
  lt_int64 target = 0;
  // Offsets beyond what 64 bits can add are outside any window.
  switch (origin) {
    case LTIO_SEEK_FROM_START:
      if (__builtin_add_overflow(m_start, offset, &target)) return LT_STS_IO_InvalidArgument;
      break;
    case LTIO_SEEK_FROM_CURRENT: {
      const lt_int64 position = m_inner->tell();
      if (position < 0) return m_inner->getLastError();
      if (__builtin_add_overflow(position, offset, &target)) return LT_STS_IO_InvalidArgument;
      break;
    }
    case LTIO_SEEK_FROM_END:
      if (__builtin_add_overflow(m_end, offset, &target)) return LT_STS_IO_InvalidArgument;
      break;
    default: return LT_STS_Failure;
  }
  // m_eof is cleared before the range check, so even a rejected seek clears it.
  m_eof = false;
  if (target < m_start || target > m_end) return LT_STS_IO_InvalidArgument;
  return m_inner->seek(target, LTIO_SEEK_FROM_START);
}

lt_int64 LTIOSubStream::tell() {
  if (m_inner == nullptr) return -1;
  const lt_int64 position = m_inner->tell();
  return position < 0 ? position : position - m_start;
}

// The copy shares m_inner without owning it, so deleting the copy never deletes the inner stream,
// although its release does close it.
LTIOStreamInf* LTIOSubStream::duplicate() {
  auto* copy = new (std::nothrow) LTIOSubStream();
  if (copy == nullptr) return nullptr;
  if (!LT_SUCCESS(copy->initialize(m_inner, m_start, m_end, false))) {
    copy->m_inner = nullptr;  // it must not close the shared inner stream on the way out
    delete copy;
    return nullptr;
  }
  return copy;
}

}  // namespace Rastrel
