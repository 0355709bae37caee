#pragma once
// Helpers that open, copy, compare, measure, duplicate and format streams.
// Where a helper returns null on failure, nothing is left behind.

#include <cstdarg>

#include "lt_file_spec.h"
#include "lti_io_stream.h"

namespace Rastrel {

class LTIOStreamUtils {
 public:
  // Opened file streams ("rb" or "wb"); null on failure.
  static LTIOStreamInf* openReadOnlyFileStream(const LTFileSpec& fileSpec);
  static LTIOStreamInf* openReadOnlyFileStream(const char* path);
  static LTIOStreamInf* openWriteFileStream(const LTFileSpec& fileSpec);
  static LTIOStreamInf* openWriteFileStream(const char* path);
  static LTIOStreamInf* openReadOnlyFile64Stream(const LTFileSpec& fileSpec);
  static LTIOStreamInf* openReadOnlyFile64Stream(const char* path);
  static LTIOStreamInf* openWriteFile64Stream(const LTFileSpec& fileSpec);
  static LTIOStreamInf* openWriteFile64Stream(const char* path);

  // Files of kLargeFileSize bytes or more are read through LTIOFile64Stream,
  // smaller ones (and files whose size cannot be told) through
  // LTIOFileStream.
  static constexpr lt_int64 kLargeFileSize = 2147483647;
  static bool needsFile64Stream(lt_int64 fileSize) { return fileSize >= kLargeFileSize; }
  // The file opened for reading through the stream its size calls for; null
  // on failure.
  static LTIOStreamInf* openReadOnlyStreamBySize(const LTFileSpec& fileSpec);

  // An open memory stream (4096 bytes, growth factor 1.6); null on failure.
  static LTIOStreamInf* createDynamicMemStream();

  // 0 for a null pointer; else closes, deletes, clears the pointer and
  // returns the close status.
  template <class Stream>
  static LT_STATUS closeAndDelete(Stream*& stream) {
    if (stream == nullptr) return LT_STS_Success;
    const LT_STATUS status = stream->close();
    delete stream;
    stream = nullptr;
    return status;
  }
  template <class Stream>
  static LT_STATUS closeAndDelete(Stream** stream) {
    return stream == nullptr ? LT_STS_Success : closeAndDelete(*stream);
  }

  // Copies count bytes from the source's position in chunks of 65536; a
  // source that ends early ends the copy without an error.
  static LT_STATUS copyBytes(LTIOStreamInf& destination, LTIOStreamInf& source, lt_int64 count);
  // Copies from the source's position to its end; 1 after a short write.
  static LT_STATUS copyAll(LTIOStreamInf& destination, LTIOStreamInf& source);
  // 0 when both hold the same bytes from 0 to their ends, else 1; positions restored.
  static LT_STATUS compareStreams(LTIOStreamInf& a, LTIOStreamInf& b);
  // Writes the whole stream to the file; the stream's position is restored.
  static LT_STATUS writeToFile(LTIOStreamInf& stream, const LTFileSpec& fileSpec);
  // The length of an open stream, -1 on failure; the position is restored.
  static lt_int64 getStreamLength(LTIOStreamInf& stream);
  // A duplicate, opened and positioned like the stream when that one is
  // open; null on failure.
  static LTIOStreamInf* duplicateAtPosition(LTIOStreamInf& stream);

  // printf-style text written to the stream, numbers always in the "C"
  // locale. The length written; 0 for an empty text; -1 when the text does
  // not fit in 33554432 bytes or the write is short.
  static lt_int32 formatToStream(LTIOStreamInf& stream, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  static lt_int32 vformatToStream(LTIOStreamInf& stream, const char* format, va_list args)
      __attribute__((format(printf, 2, 0)));
};

}  // namespace Rastrel
