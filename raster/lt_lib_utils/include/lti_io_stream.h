#pragma once
// LTIOStreamInf: the abstract byte stream with 64-bit positions that every
// byte the image library reads or writes passes through.
//
// Life of a stream: built, initialised (the implementation's initialize),
// opened, used, closed (and reopened at will), destroyed. Short reads and
// writes are not errors by themselves: callers compare counts and then ask
// getLastError for the status to report.

#include "lt_status.h"

namespace Rastrel {

enum LTIOSeekOrigin : lt_int32 {
  LTIO_SEEK_FROM_START = 2,
  LTIO_SEEK_FROM_CURRENT = 3,
  LTIO_SEEK_FROM_END = 4,
};

class LTIOStreamInf {
 public:
  virtual ~LTIOStreamInf() = default;

  // The last read stopped at the end of the data.
  virtual bool isEOF() = 0;
  virtual bool isOpen() = 0;
  virtual LT_STATUS open() = 0;
  virtual LT_STATUS close() = 0;
  // Number of bytes read or written.
  virtual lt_uint32 read(lt_uint8* buffer, lt_uint32 count) = 0;
  virtual lt_uint32 write(const lt_uint8* buffer, lt_uint32 count) = 0;
  // Another origin than the three above gives 1.
  virtual LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) = 0;
  // Negative on failure.
  virtual lt_int64 tell() = 0;
  // A new stream on the same source, not open, owned by the caller; null
  // when none can be made.
  virtual LTIOStreamInf* duplicate() = 0;
  // The status to report after a short read or write.
  virtual LT_STATUS getLastError() const = 0;
  // Identifying text owned by the stream.
  virtual const char* getID() const = 0;

 protected:
  LTIOStreamInf() = default;
  LTIOStreamInf(const LTIOStreamInf&) = default;
  LTIOStreamInf& operator=(const LTIOStreamInf&) = default;
};

}  // namespace Rastrel
