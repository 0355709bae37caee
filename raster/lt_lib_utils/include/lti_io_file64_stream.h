#pragma once
// LTIOFile64Stream: a stream over an unbuffered file descriptor with full
// 64-bit positions, for files of 2147483647 bytes or more.

#include <string>

#include "lt_file_spec.h"
#include "lti_io_file_stream.h"

namespace Rastrel {

class LTIOFile64Stream : public LTIOStreamInf {
 public:
  LTIOFile64Stream();
  ~LTIOFile64Stream() override;
  LTIOFile64Stream(const LTIOFile64Stream&) = delete;
  LTIOFile64Stream& operator=(const LTIOFile64Stream&) = delete;

  // As LTIOFileStream's; also clears the end-of-file flag.
  LT_STATUS initialize(const char* path, const char* mode);
  LT_STATUS initialize(const LTFileSpec& fileSpec, const char* mode);

  bool isEOF() override { return m_eof; }
  bool isOpen() override { return m_fd >= 0; }
  // 145012 when open already; 145003 before initialisation. A mode with "r"
  // reads an existing file, else one with "w" creates or truncates it, "+"
  // adds the other direction; any other mode, or a file that cannot be
  // opened, gives 1.
  LT_STATUS open() override;
  LT_STATUS close() override;
  lt_uint32 read(lt_uint8* buffer, lt_uint32 count) override;
  lt_uint32 write(const lt_uint8* buffer, lt_uint32 count) override;
  LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) override;
  lt_int64 tell() override;
  LTIOStreamInf* duplicate() override;
  LT_STATUS getLastError() const override { return LT_STS_Failure; }
  const char* getID() const override { return m_target.uri.c_str(); }

 private:
  enum class LastOp { None = 1, Read = 2, Write = 3 };
  bool switchDirection(LastOp next);

  int m_fd = -1;
  bool m_eof = false;
  LTIOFileTarget m_target;
  LastOp m_lastOp = LastOp::None;
};

}  // namespace Rastrel
