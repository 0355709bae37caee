#pragma once
// LTIOBufferedStream: reads another stream through two read-ahead blocks, so
// that many small reads and the seeks between them cost one read of the
// inner stream per block instead of a system call each. Two blocks serve a
// reader that alternates between two regions (an index and the data it
// describes) without refilling either. A seek only records the position;
// the inner stream is moved (so others may use it in between) and read when
// a block has to be filled.
//
// Meant for sources whose bytes do not change while the stream is in use:
// the blocks stay valid across close and open. A write goes straight to the
// inner stream and drops both blocks.

#include <memory>

#include "lti_io_stream.h"

namespace Rastrel {

class LTIOBufferedStream : public LTIOStreamInf {
 public:
  static constexpr lt_uint32 kDefaultBlockSize = 32768;

  // Reads `inner` (not null) in blocks of `blockSize` bytes (at least 16);
  // deletes it on destruction when `ownsInner`. Throws std::bad_alloc.
  LTIOBufferedStream(LTIOStreamInf* inner, bool ownsInner, lt_uint32 blockSize = kDefaultBlockSize);
  ~LTIOBufferedStream() override;
  LTIOBufferedStream(const LTIOBufferedStream&) = delete;
  LTIOBufferedStream& operator=(const LTIOBufferedStream&) = delete;

  bool isEOF() override { return m_eof; }
  bool isOpen() override { return m_inner->isOpen(); }
  LT_STATUS open() override;
  LT_STATUS close() override;
  // Reads of a block or more go straight to the caller's buffer.
  lt_uint32 read(lt_uint8* buffer, lt_uint32 count) override;
  lt_uint32 write(const lt_uint8* buffer, lt_uint32 count) override;
  // From the start or the current position: 0 for any position that is not
  // negative (a read beyond the end then returns 0); from the end: the inner
  // stream's answer.
  LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) override;
  lt_int64 tell() override;
  // A buffered stream over a duplicate of the inner stream, not open.
  LTIOStreamInf* duplicate() override;
  LT_STATUS getLastError() const override { return m_inner->getLastError(); }
  const char* getID() const override { return m_inner->getID(); }

  LTIOStreamInf& getInner() const { return *m_inner; }
  // Bytes handed to readers since construction.
  lt_uint64 getBytesRead() const { return m_bytesRead; }

 private:
  struct Block {
    lt_int64 start = -1;  // stream position of data[0]; -1 empty
    lt_uint32 length = 0;
    lt_uint64 lastUse = 0;
    std::unique_ptr<lt_uint8[]> data;
    bool holds(lt_int64 position) const { return start >= 0 && position >= start && position < start + length; }
  };
  bool moveInnerTo(lt_int64 position);
  Block* fill(lt_int64 position);
  void dropBlocks();

  LTIOStreamInf* m_inner;
  bool m_ownsInner;
  lt_uint32 m_blockSize;
  Block m_blocks[2];
  lt_uint64 m_uses = 0;
  lt_int64 m_position = -1;      // where the next read starts; -1 unknown
  bool m_eof = false;
  lt_uint64 m_bytesRead = 0;
};

}  // namespace Rastrel
