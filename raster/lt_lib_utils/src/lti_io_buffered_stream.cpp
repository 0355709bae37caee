/*
 * Puts a read cache of two fixed-size blocks in front of another stream, m_inner, which it may
 * own. The stream keeps its own position, m_position, and moves the inner stream there before each
 * inner read or write. Reads are served from whichever block holds the position, and a miss
 * refills the least recently used block, while a request of at least one block that misses both
 * goes straight to the inner stream. Each write drops both blocks; seeks only move the position,
 * except seeks from the end, which seek the inner stream and take its new position.
 */
#include "lti_io_buffered_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Rastrel {

LTIOBufferedStream::LTIOBufferedStream(LTIOStreamInf* inner, bool ownsInner, lt_uint32 blockSize)
    : m_inner(inner), m_ownsInner(ownsInner), m_blockSize(std::max<lt_uint32>(blockSize, 16)) {
  for (Block& b : m_blocks) b.data.reset(new lt_uint8[m_blockSize]);
}

LTIOBufferedStream::~LTIOBufferedStream() {
  if (m_ownsInner) delete m_inner;
}

LT_STATUS LTIOBufferedStream::open() {
  const LT_STATUS status = m_inner->open();
  if (status != LT_STS_Success) return status;
  m_eof = false;
  // Starts from wherever the inner stream stands after opening.
  m_position = m_inner->tell();
  return LT_STS_Success;
}

LT_STATUS LTIOBufferedStream::close() { return m_inner->close(); }

void LTIOBufferedStream::dropBlocks() {
  for (Block& b : m_blocks) {
    b.start = -1;
    b.length = 0;
  }
}

// The inner stream is moved before every read of it, so that others may use
// it in between.
bool LTIOBufferedStream::moveInnerTo(lt_int64 position) {
  return m_inner->seek(position, LTIO_SEEK_FROM_START) == LT_STS_Success;
}

// Fills the least recently used block from `position`; null when nothing
// can be read there.
LTIOBufferedStream::Block* LTIOBufferedStream::fill(lt_int64 position) {
  // Ties go to the first block; lastUse is stamped from the m_uses counter on each read that uses
  // a block.
  Block& b = m_blocks[0].lastUse <= m_blocks[1].lastUse ? m_blocks[0] : m_blocks[1];
  // Emptied first, so a failed fill leaves no block claiming old data.
  b.start = -1;
  b.length = 0;
  if (!moveInnerTo(position)) return nullptr;
  const lt_uint32 got = m_inner->read(b.data.get(), m_blockSize);
  // Zero bytes, whether from end of data or a failed read, ends the calling read loop.
  if (got == 0) return nullptr;
  b.start = position;
  b.length = got;
  return &b;
}

lt_uint32 LTIOBufferedStream::read(lt_uint8* buffer, lt_uint32 count) {
  if (buffer == nullptr || !m_inner->isOpen()) return 0;
  // A negative position means it is not yet known; it is taken from the inner stream once.
  if (m_position < 0) {
    m_position = m_inner->tell();
    if (m_position < 0) return 0;
  }
  lt_uint32 done = 0;
  while (done < count) {
    Block* block = m_blocks[0].holds(m_position) ? &m_blocks[0] : m_blocks[1].holds(m_position) ? &m_blocks[1] : nullptr;
    // The bypass applies only on a miss, so a large request that starts inside a block is copied
    // from it first, and the rest bypasses if it then misses.
    if (block == nullptr && count - done >= m_blockSize) {
      // A large read bypasses the blocks.
      if (!moveInnerTo(m_position)) break;
      const lt_uint32 got = m_inner->read(buffer + done, count - done);
      m_position += got;
      done += got;
      break;
    }
    if (block == nullptr) block = fill(m_position);
    if (block == nullptr) break;
    block->lastUse = ++m_uses;
    const lt_uint32 offset = static_cast<lt_uint32>(m_position - block->start);
    // Copies up to the end of the block; the next pass moves on to the other block or a refill.
    const lt_uint32 n = std::min(count - done, block->length - offset);
    std::memcpy(buffer + done, block->data.get() + offset, n);
    done += n;
    m_position += n;
  }
  // Any short read sets end of file, whatever the cause, including a failed inner seek.
  if (done < count) m_eof = true;
  m_bytesRead += done;
  return done;
}

lt_uint32 LTIOBufferedStream::write(const lt_uint8* buffer, lt_uint32 count) {
  if (buffer == nullptr || !m_inner->isOpen()) return 0;
  // Cached blocks may overlap the written range, so both are discarded.
  dropBlocks();
  if (m_position >= 0 && !moveInnerTo(m_position)) return 0;
  m_eof = false;
  const lt_uint32 wrote = m_inner->write(buffer, count);
  m_position = m_inner->tell();
  return wrote;
}

LT_STATUS LTIOBufferedStream::seek(lt_int64 offset, LTIOSeekOrigin origin) {
  lt_int64 target = 0;
  switch (origin) {
    case LTIO_SEEK_FROM_START: target = offset; break;
    case LTIO_SEEK_FROM_CURRENT: {
      const lt_int64 here = tell();
      // A sum that would overflow is refused instead of wrapping; an unknown position fails too.
      if (here < 0 || __builtin_add_overflow(here, offset, &target)) return LT_STS_Failure;
      break;
    }
    case LTIO_SEEK_FROM_END: {
      const LT_STATUS status = m_inner->seek(offset, LTIO_SEEK_FROM_END);
      if (status != LT_STS_Success) return status;
      m_eof = false;
      m_position = m_inner->tell();
      return LT_STS_Success;
    }
    default: return LT_STS_Failure;
  }
  // Only negative targets fail; a target past the end is accepted and shows up later as a short
  // read.
  if (target < 0) return LT_STS_Failure;
  m_eof = false;
  m_position = target;
  return LT_STS_Success;
}

lt_int64 LTIOBufferedStream::tell() {
  if (m_position < 0) m_position = m_inner->tell();
  return m_position;
}

LTIOStreamInf* LTIOBufferedStream::duplicate() {
  // The copy gets its own duplicate of the inner stream, which it owns, and blocks of the same
  // size.
  LTIOStreamInf* inner = m_inner->duplicate();
  if (inner == nullptr) return nullptr;
  try {
    return new LTIOBufferedStream(inner, true, m_blockSize);
  } catch (const std::bad_alloc&) {
    // Without this the duplicated inner stream would leak when the new object can't be allocated.
    delete inner;
    return nullptr;
  }
}

}  // namespace Rastrel
