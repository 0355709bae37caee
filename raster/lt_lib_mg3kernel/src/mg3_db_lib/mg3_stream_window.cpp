/*
 * Reads are served from the buffered window when the bytes lie inside it; otherwise fill reads a
 * new window at the position, sized by how far the position lies past the last window. seek only
 * works out a new position, asking the inner stream only when seeking from the end.
 */
#include "mg3_stream_window.h"

#include <algorithm>
#include <cstring>

#include "lt_status.h"

namespace Rastrel {

lt_uint32 MG3StreamWindow::read(lt_uint8* buffer, lt_uint32 count) {
  // Most reads are a field inside the window.
  const lt_int64 at = m_position - m_start;
  // at is negative when a seek moved the position before m_start, so this fast path needs both
  // checks.
  if (at >= 0 && static_cast<lt_uint64>(at) + count <= m_window.size()) {
    std::memcpy(buffer, m_window.data() + at, count);
    m_position += count;
    return count;
  }
  lt_uint32 done = 0;
  while (done < count) {
    const lt_int64 end = m_start + static_cast<lt_int64>(m_window.size());
    // A new window is read once the position leaves the current one; a failed or empty fill ends
    // the read short.
    if (m_position < m_start || m_position >= end) {
      if (!fill()) break;
      continue;
    }
    const auto offset = static_cast<std::size_t>(m_position - m_start);
    const auto n = static_cast<lt_uint32>(std::min<std::size_t>(count - done, m_window.size() - offset));
    std::copy_n(m_window.data() + offset, n, buffer + done);
    done += n;
    m_position += n;
  }
  // Only this path sets the end flag.
  m_eof = done < count;
  return done;
}

LT_STATUS MG3StreamWindow::seek(lt_int64 offset, LTIOSeekOrigin origin) {
  lt_int64 target = offset;
  if (origin == LTIO_SEEK_FROM_END) {
    const LT_STATUS status = m_inner.seek(offset, LTIO_SEEK_FROM_END);
    if (status != LT_STS_Success) return status;
    target = m_inner.tell();
  } else if (origin == LTIO_SEEK_FROM_CURRENT && __builtin_add_overflow(m_position, offset, &target)) {
    return LT_STS_MG3_ReadFailed;
  }
  if (target < 0) return LT_STS_MG3_ReadFailed;
  m_position = target;
  m_eof = false;
  return LT_STS_Success;
}

bool MG3StreamWindow::fill() {
  const lt_int64 end = m_start + static_cast<lt_int64>(m_window.size());
  const lt_int64 gap = m_position - end;
  const bool after = !m_window.empty() && gap >= 0;
  const bool shortSkip = after && static_cast<lt_uint64>(gap) < kShortSkip;
  // Example: a 16-byte window at 100 ends at 116; position 120 (gap 4) doubles the look to 32,
  // position 2116 resets it to 16, and a gap of 500 doubles it only if the window before also
  // started within kShortSkip.
  const bool follows = after && (static_cast<lt_uint64>(gap) < m_look || (shortSkip && m_shortSkip));
  m_look = follows ? std::min(m_look * 2, kLargest) : kSmallest;
  m_shortSkip = shortSkip;
  m_window.clear();
  m_start = m_position;
  if (m_inner.seek(m_position, LTIO_SEEK_FROM_START) != LT_STS_Success) return false;
  m_window.resize(m_look);
  // The window shrinks to the bytes actually read, so an empty read reports failure.
  m_window.resize(m_inner.read(m_window.data(), static_cast<lt_uint32>(m_look)));
  return !m_window.empty();
}

}  // namespace Rastrel
