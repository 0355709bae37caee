#pragma once
// LTIOFileStream: a stream over the C library's buffered file functions.
// Seek offsets are limited to the signed 32-bit range; files larger than
// 2147483646 bytes are read through LTIOFile64Stream.

#include <cstdio>
#include <string>

#include "lt_file_spec.h"
#include "lti_io_stream.h"

namespace Rastrel {

// The file a file stream works on: file specification, mode and identifier.
struct LTIOFileTarget {
  // 145011 without a path or a mode; otherwise takes both and builds the
  // identifier: "file://" and the path for an absolute path, the path alone
  // otherwise, with forward slashes.
  LT_STATUS set(const LTFileSpec& spec, const char* openMode);

  LTFileSpec fileSpec;
  std::string mode;
  bool initialized = false;
  std::string uri;
};

// The system's SEEK_SET, SEEK_CUR or SEEK_END for an origin; false for another value.
bool systemWhence(LTIOSeekOrigin origin, int& whence);

class LTIOFileStream : public LTIOStreamInf {
 public:
  LTIOFileStream();
  ~LTIOFileStream() override;
  LTIOFileStream(const LTIOFileStream&) = delete;
  LTIOFileStream& operator=(const LTIOFileStream&) = delete;

  // None of them opens the file. 145011 for a null path or mode, or a spec
  // without a path; a previous file is closed and forgotten.
  LT_STATUS initialize(const char* path, const char* mode);
  LT_STATUS initialize(const LTFileSpec& fileSpec, const char* mode);
  LT_STATUS initialize(const char16_t* path, const char16_t* mode);

  bool isEOF() override;
  bool isOpen() override;
  // 145012 when open already; 145003 without a path or mode; the C
  // library's error number (or 1) when the file cannot be opened.
  LT_STATUS open() override;
  LT_STATUS close() override;
  lt_uint32 read(lt_uint8* buffer, lt_uint32 count) override;
  lt_uint32 write(const lt_uint8* buffer, lt_uint32 count) override;
  // 145011 for an offset outside -2^31 .. 2^31 - 1.
  LT_STATUS seek(lt_int64 offset, LTIOSeekOrigin origin) override;
  lt_int64 tell() override;
  LTIOStreamInf* duplicate() override;
  LT_STATUS getLastError() const override { return LT_STS_Failure; }
  const char* getID() const override { return m_target.uri.c_str(); }

  int setBuffering(char* buffer, int mode, std::size_t size);
  bool hasError();
  void clearError();

 private:
  enum class LastOp { None = 1, Read = 2, Write = 3 };
  bool switchDirection(LastOp next);

  std::FILE* m_file = nullptr;
  LastOp m_lastOp = LastOp::None;
  LTIOFileTarget m_target;
};

}  // namespace Rastrel
