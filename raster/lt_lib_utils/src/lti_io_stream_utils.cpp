/*
 * Opens file and memory streams, copies, compares and measures streams, and writes printf-style
 * text to them. Each open helper returns a stream it has created and opened, which the caller then
 * owns, or null on any failure. The compare, write-to-file and length helpers move the position of
 * the streams they are given and then seek back to where each stream was, and a failed seek back
 * turns a success into an error. The copy helpers leave both streams where the copying stopped.
 * Formatted text is built in a growing buffer under the "C" locale and then written to the stream
 * in one call.
 */
#include "lti_io_stream_utils.h"

#include "lt_file_utils.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <memory>
#include <new>
#include <vector>

#include "lt_assert.h"
#include "lti_io_dynamic_mem_stream.h"
#include "lti_io_file64_stream.h"
#include "lti_io_file_stream.h"

namespace Rastrel {
namespace {

// Size of the one buffer that copyBytes and copyAll reuse for every read and write, and of each of
// the two buffers that compareStreams compares.
constexpr lt_uint32 kChunk = 65536;
// vformatToStream tries this buffer size first and doubles it up to kMaxFormatBuffer, so at most
// sixteen sizes, from 1024 to 33554432 bytes, are tried before it gives up.
constexpr std::size_t kFirstFormatBuffer = 1024;
constexpr std::size_t kMaxFormatBuffer = 33554432;

// Creates a Stream, initializes it with the path and mode, and opens it. If either step fails, the
// unique_ptr deletes the half-made stream, and any std::exception thrown along the way also yields
// null. On success, ownership passes to the caller through the raw pointer.
template <class Stream, class Path>
LTIOStreamInf* openStream(const Path& path, const char* mode) {
  try {
    auto stream = std::make_unique<Stream>();
    if (!LT_SUCCESS(stream->initialize(path, mode))) return nullptr;
    if (!LT_SUCCESS(stream->open())) return nullptr;
    return stream.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Restores a stream's position when it goes out of scope, keeping the
// first failure to do so.
class PositionGuard {
 public:
  PositionGuard(LTIOStreamInf& stream, lt_int64 position) : m_stream(stream), m_position(position) {}
  LT_STATUS restore() { return m_stream.seek(m_position, LTIO_SEEK_FROM_START); }

 private:
  // Only a reference is kept, so the stream must outlive the guard.
  LTIOStreamInf& m_stream;
  lt_int64 m_position;
};

// The "C" locale for this thread while formatting, whatever the process's
// locale (the JVM sets the user's).
class ClassicLocaleScope {
 public:
  // The "C" locale object is made once for the process and kept for its lifetime. uselocale
  // switches only the calling thread and returns the locale to go back to. If newlocale failed,
  // nothing is switched and the destructor does nothing.
  ClassicLocaleScope() {
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (classic != static_cast<locale_t>(nullptr)) m_previous = ::uselocale(classic);
  }
  ~ClassicLocaleScope() {
    if (m_previous != static_cast<locale_t>(nullptr)) ::uselocale(m_previous);
  }
  ClassicLocaleScope(const ClassicLocaleScope&) = delete;
  ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

 private:
  locale_t m_previous = static_cast<locale_t>(nullptr);
};

}  // namespace

// Each opener below only picks the stream class and the mode for openStream: "rb" for read-only,
// "wb" for writing. The LTFileSpec and char* overloads differ only in how the path is given.
LTIOStreamInf* LTIOStreamUtils::openReadOnlyFileStream(const LTFileSpec& fileSpec) {
  return openStream<LTIOFileStream>(fileSpec, "rb");
}
LTIOStreamInf* LTIOStreamUtils::openReadOnlyFileStream(const char* path) {
  return openStream<LTIOFileStream>(path, "rb");
}
LTIOStreamInf* LTIOStreamUtils::openWriteFileStream(const LTFileSpec& fileSpec) {
  return openStream<LTIOFileStream>(fileSpec, "wb");
}
LTIOStreamInf* LTIOStreamUtils::openWriteFileStream(const char* path) {
  return openStream<LTIOFileStream>(path, "wb");
}
LTIOStreamInf* LTIOStreamUtils::openReadOnlyFile64Stream(const LTFileSpec& fileSpec) {
  return openStream<LTIOFile64Stream>(fileSpec, "rb");
}
LTIOStreamInf* LTIOStreamUtils::openReadOnlyFile64Stream(const char* path) {
  return openStream<LTIOFile64Stream>(path, "rb");
}
// Picks the 64-bit file stream or the plain one from the file's size as needsFile64Stream judges
// it. The size is read before opening, so it describes the file at that moment.
LTIOStreamInf* LTIOStreamUtils::openReadOnlyStreamBySize(const LTFileSpec& fileSpec) {
  return needsFile64Stream(LTFileUtils::getFileSize(fileSpec)) ? openReadOnlyFile64Stream(fileSpec)
                                                               : openReadOnlyFileStream(fileSpec);
}
LTIOStreamInf* LTIOStreamUtils::openWriteFile64Stream(const LTFileSpec& fileSpec) {
  return openStream<LTIOFile64Stream>(fileSpec, "wb");
}
LTIOStreamInf* LTIOStreamUtils::openWriteFile64Stream(const char* path) {
  return openStream<LTIOFile64Stream>(path, "wb");
}

// Allocates without throwing and deletes the stream again if initialize or open fails, so the
// caller gets either an open stream it owns or null.
LTIOStreamInf* LTIOStreamUtils::createDynamicMemStream() {
  auto* stream = new (std::nothrow) LTIODynamicMemStream();
  if (stream == nullptr) return nullptr;
  if (!LT_SUCCESS(stream->initialize(4096, 1.6f)) || !LT_SUCCESS(stream->open())) {
    delete stream;
    return nullptr;
  }
  return stream;
}

// Copies up to count bytes from the source's current position, in chunks of at most kChunk.
// Reaching the source's end early is a success with fewer bytes copied. Example: a count of 100000
// reads 65536 and then 34464 bytes, and stops once totalWrote reaches 100000.
LT_STATUS LTIOStreamUtils::copyBytes(LTIOStreamInf& destination, LTIOStreamInf& source, lt_int64 count) {
  // A zero or negative count copies nothing and succeeds.
  if (count <= 0) return LT_STS_Success;
  const auto totalBytes = static_cast<lt_uint64>(count);
  std::vector<lt_uint8> buffer;
  try {
    buffer.resize(kChunk);
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  lt_uint64 totalWrote = 0;
  for (;;) {
    const lt_uint64 len64 = std::min<lt_uint64>(totalBytes - totalWrote, kChunk);
    LT_ASSERT(len64 < ((lt_uint32)4294967295U));
    const auto chunk = static_cast<lt_uint32>(len64);
    const lt_uint32 got = source.read(buffer.data(), chunk);
    // Only a short read without EOF is an error. A short read at EOF still writes what came, and
    // the next read of zero bytes ends the loop.
    if (got < chunk && !source.isEOF()) return source.getLastError();
    if (got == 0) return LT_STS_Success;
    const lt_uint32 wrote = destination.write(buffer.data(), got);
    // A short write returns the destination's own error.
    if (wrote != got) return destination.getLastError();
    totalWrote += wrote;
    LT_ASSERT(totalWrote <= totalBytes);
    if (totalWrote >= totalBytes) return LT_STS_Success;
  }
}

// Copies from the source's current position until a read returns zero bytes. A read error
// therefore looks the same as the end, and a short write gives LT_STS_Failure rather than the
// destination's error.
LT_STATUS LTIOStreamUtils::copyAll(LTIOStreamInf& destination, LTIOStreamInf& source) {
  std::vector<lt_uint8> buffer;
  try {
    buffer.resize(kChunk);
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
  for (;;) {
    const lt_uint32 got = source.read(buffer.data(), kChunk);
    if (got == 0) return LT_STS_Success;
    if (destination.write(buffer.data(), got) != got) return LT_STS_Failure;
  }
}

// Succeeds only when both streams, read from offset 0, give identical chunks and reach a
// zero-length read together. Differing content and a failed seek to 0 both yield LT_STS_Failure.
// Both positions are restored afterwards, and a restore error replaces the result. If restoring a
// fails, b is left where the reads stopped.
LT_STATUS LTIOStreamUtils::compareStreams(LTIOStreamInf& a, LTIOStreamInf& b) {
  const lt_int64 positionA = a.tell();
  const lt_int64 positionB = b.tell();
  if (positionA < 0 || positionB < 0) return LT_STS_Failure;
  PositionGuard guardA(a, positionA);
  PositionGuard guardB(b, positionB);
  LT_STATUS result = LT_STS_Failure;
  if (LT_SUCCESS(a.seek(0, LTIO_SEEK_FROM_START)) && LT_SUCCESS(b.seek(0, LTIO_SEEK_FROM_START))) {
    std::vector<lt_uint8> bufferA(kChunk);
    std::vector<lt_uint8> bufferB(kChunk);
    for (;;) {
      const lt_uint32 gotA = a.read(bufferA.data(), kChunk);
      const lt_uint32 gotB = b.read(bufferB.data(), kChunk);
      // Chunk lengths must match before bytes are compared, so streams of different lengths differ
      // at the first chunk where their reads return different counts.
      if (gotA != gotB || !std::equal(bufferA.begin(), bufferA.begin() + gotA, bufferB.begin())) break;
      if (gotA == 0) {
        result = LT_STS_Success;
        break;
      }
    }
  }
  const LT_STATUS restoredA = guardA.restore();
  if (!LT_SUCCESS(restoredA)) return restoredA;
  const LT_STATUS restoredB = guardB.restore();
  if (!LT_SUCCESS(restoredB)) return restoredB;
  return result;
}

// Writes the whole stream, from offset 0, to a file and then seeks the stream back. The first
// error wins: the copy, then closing the file, then the seek back. When the file cannot be opened,
// the seek back is still tried but its result is dropped.
LT_STATUS LTIOStreamUtils::writeToFile(LTIOStreamInf& stream, const LTFileSpec& fileSpec) {
  const lt_int64 position = stream.tell();
  if (position < 0) return LT_STS_Failure;
  LT_STATUS status = stream.seek(0, LTIO_SEEK_FROM_START);
  if (!LT_SUCCESS(status)) return status;
  LTIOStreamInf* file = openWriteFileStream(fileSpec);
  if (file == nullptr) {
    (void)stream.seek(position, LTIO_SEEK_FROM_START);
    return LT_STS_Failure;
  }
  status = copyAll(*file, stream);
  const LT_STATUS closed = closeAndDelete(file);
  if (LT_SUCCESS(status)) status = closed;
  const LT_STATUS restored = stream.seek(position, LTIO_SEEK_FROM_START);
  return LT_SUCCESS(status) ? restored : status;
}

// The length is the position after seeking to the end. It returns -1 if the current position is
// unknown or if either seek fails, including the seek back.
lt_int64 LTIOStreamUtils::getStreamLength(LTIOStreamInf& stream) {
  const lt_int64 position = stream.tell();
  if (position < 0) return -1;
  if (!LT_SUCCESS(stream.seek(0, LTIO_SEEK_FROM_END))) return -1;
  const lt_int64 length = stream.tell();
  if (!LT_SUCCESS(stream.seek(position, LTIO_SEEK_FROM_START))) return -1;
  return length;
}

// A duplicate of a closed stream is returned just as duplicate() made it. For an open stream, the
// copy is opened and moved to the same position; if that fails, the copy is deleted and null is
// returned.
LTIOStreamInf* LTIOStreamUtils::duplicateAtPosition(LTIOStreamInf& stream) {
  LTIOStreamInf* copy = stream.duplicate();
  if (copy == nullptr || !stream.isOpen()) return copy;
  const lt_int64 position = stream.tell();
  if (position < 0 || !LT_SUCCESS(copy->open()) || !LT_SUCCESS(copy->seek(position, LTIO_SEEK_FROM_START))) {
    delete copy;
    return nullptr;
  }
  return copy;
}

// Returns the number of bytes written, or -1 on failure.
lt_int32 LTIOStreamUtils::formatToStream(LTIOStreamInf& stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const lt_int32 length = vformatToStream(stream, format, args);
  va_end(args);
  return length;
}

// Formats into a buffer that starts at kFirstFormatBuffer bytes and doubles until the text and its
// terminator fit with room to spare, then writes the text without the terminator. A result is
// accepted only when usedLen + 1 < size, so 1023 characters in 1024 bytes are retried at 2048. It
// returns -1 for text longer than the last size allows, a formatting error, a failed allocation or
// a short write.
lt_int32 LTIOStreamUtils::vformatToStream(LTIOStreamInf& stream, const char* format, va_list args) {
  if (format == nullptr) return -1;
  std::vector<char> buffer;
  int usedLen = -1;
  {
    // The locale switch covers only the formatting and ends before the stream write.
    ClassicLocaleScope classic;
    for (std::size_t size = kFirstFormatBuffer; size <= kMaxFormatBuffer; size *= 2) {
      try {
        buffer.resize(size);
      } catch (const std::bad_alloc&) {
        return -1;
      }
      va_list attempt;
      // Each attempt needs its own copy of args, since vsnprintf consumes the list it is given and
      // the loop may call it again.
      va_copy(attempt, args);
      usedLen = std::vsnprintf(buffer.data(), size, format, attempt);
      va_end(attempt);
      if (usedLen < 0) return -1;
      if (static_cast<std::size_t>(usedLen) + 1 < size) break;
      usedLen = -1;
    }
  }
  if (usedLen < 0) return -1;
  // Empty output writes nothing and returns 0.
  if (usedLen == 0) return 0;
  LT_ASSERT(usedLen > 0);
  const auto length = static_cast<lt_uint32>(usedLen);
  if (stream.write(reinterpret_cast<const lt_uint8*>(buffer.data()), length) != length) return -1;
  return usedLen;
}

}  // namespace Rastrel
