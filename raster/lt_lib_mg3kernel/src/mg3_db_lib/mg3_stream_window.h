#pragma once
// MG3StreamWindow: reads a run of small pieces of a stream (packet headers,
// the first words of packet bodies) through a window of it that starts small
// and doubles while the pieces follow one another closely, so that a run of
// tiny packets costs a read per window rather than several per packet, and
// that starts small again after a longer stretch it passes over, so that
// large bodies between the pieces are not read. A piece follows closely
// when it starts less than a window's length after the window's end, or
// less than kShortSkip bytes after it when the window before also ended
// less than kShortSkip bytes before its piece: short bodies in a row are
// read through (a read for every such body would cost more than its
// bytes), a lone one is skipped. Seeks only move the position.

#include <cstddef>
#include <vector>

#include "lti_io_stream.h"

namespace Rastrel {

class MG3StreamWindow final : public LTIOStreamInf {
 public:
  static constexpr std::size_t kSmallest = 16;
  static constexpr std::size_t kLargest = std::size_t{1} << 16;
  static constexpr std::size_t kShortSkip = 1024;

  // Reads from `inner` (whose position it moves) from `position` on.
  MG3StreamWindow(LTIOStreamInf& inner, lt_int64 position) : m_inner(inner), m_position(position) {}
  bool isEOF() override { return m_eof; }
  bool isOpen() override { return m_inner.isOpen(); }
  LT_STATUS open() override { return m_inner.open(); }
  LT_STATUS close() override { return m_inner.close(); }
  lt_uint32 read(lt_uint8* buffer, lt_uint32 count) override;
  lt_uint32 write(const lt_uint8*, lt_uint32) override { return 0; }
  LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) override;
  lt_int64 tell() override { return m_position; }
  LTIOStreamInf* duplicate() override { return nullptr; }
  LT_STATUS getLastError() const override { return m_inner.getLastError(); }
  const char* getID() const override { return m_inner.getID(); }

 private:
  // A new window at the position: twice as large as the last when the
  // position follows on from it, else the smallest.
  bool fill();

  LTIOStreamInf& m_inner;
  std::vector<lt_uint8> m_window;  // the stream's bytes from m_start
  lt_int64 m_start = 0;
  lt_int64 m_position;
  std::size_t m_look = kSmallest;
  // Whether the last window started less than kShortSkip bytes after the
  // window before it ended.
  bool m_shortSkip = false;
  bool m_eof = false;
};

}  // namespace Rastrel
