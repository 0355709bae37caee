#pragma once
// LTIOSubStream: the window [start, end) of another stream. Positions are
// relative to start; reads stop at end.

#include "lti_io_stream.h"

namespace Rastrel {

class LTIOSubStream : public LTIOStreamInf {
 public:
  LTIOSubStream() = default;
  ~LTIOSubStream() override;
  LTIOSubStream(const LTIOSubStream&) = delete;
  LTIOSubStream& operator=(const LTIOSubStream&) = delete;

  // Releases what it held first. 1 when end < start (the inner stream is
  // then held but not owned).
  LT_STATUS initialize(LTIOStreamInf* inner, lt_int64 start, lt_int64 end, bool ownsInner);

  bool isEOF() override { return m_eof; }
  bool isOpen() override;
  // Opens the inner stream when needed and moves it to start.
  LT_STATUS open() override;
  // Closes the inner stream, also when it is not owned.
  LT_STATUS close() override;
  lt_uint32 read(lt_uint8* buffer, lt_uint32 count) override;
  lt_uint32 write(const lt_uint8* buffer, lt_uint32 count) override;
  // 145011 for a target outside [start, end].
  LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) override;
  lt_int64 tell() override;
  // A substream over the same inner stream and window that does not own it.
  LTIOStreamInf* duplicate() override;
  LT_STATUS getLastError() const override { return LT_STS_Failure; }
  const char* getID() const override { return "lt_substream:"; }

 private:
  void release();

  LTIOStreamInf* m_inner = nullptr;
  bool m_ownsInner = false;
  lt_int64 m_start = 0;
  lt_int64 m_end = 0;
  bool m_eof = false;
};

}  // namespace Rastrel
