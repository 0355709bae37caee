/*
 * Wraps a C stdio FILE for the stream interface and holds two helpers that the descriptor-based
 * stream also calls: systemWhence, which maps seek origins to SEEK_SET, SEEK_CUR and SEEK_END, and
 * LTIOFileTarget::set, which records a file spec, mode and URI text. initialize only records the
 * target, open creates the FILE through LTFileUtils::openFile, and m_lastOp forces a positioning
 * call when reads and writes alternate. Errors and end of file come from the FILE's own
 * indicators.
 */
#include "lti_io_file_stream.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "lt_file_utils.h"

namespace Rastrel {
namespace {

// Seeks accept only offsets that fit in a signed 32-bit value.
constexpr lt_int64 kMinOffset = std::numeric_limits<lt_int32>::min();
constexpr lt_int64 kMaxOffset = std::numeric_limits<lt_int32>::max();

}  // namespace

bool systemWhence(LTIOSeekOrigin origin, int& whence) {
  switch (origin) {
    case LTIO_SEEK_FROM_START: whence = SEEK_SET; return true;
    case LTIO_SEEK_FROM_CURRENT: whence = SEEK_CUR; return true;
    case LTIO_SEEK_FROM_END: whence = SEEK_END; return true;
    default: return false;
  }
}

LT_STATUS LTIOFileTarget::set(const LTFileSpec& spec, const char* openMode) {
  if (spec.getUtf8Path() == nullptr || openMode == nullptr) return LT_STS_IO_InvalidArgument;
  fileSpec = spec;
  mode = openMode;
  initialized = true;
  const std::string id = (fileSpec.isAbsolute() ? "file://" : "") + std::string(fileSpec.getUtf8Path());
  uri = LTPath::withForwardSlashes(id, LTPathRules::host());
  return LT_STS_Success;
}

LTIOFileStream::LTIOFileStream() = default;

LTIOFileStream::~LTIOFileStream() {
  if (m_file != nullptr) std::fclose(m_file);
}

LT_STATUS LTIOFileStream::initialize(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return LT_STS_IO_InvalidArgument;
  return initialize(LTFileSpec(path), mode);
}

LT_STATUS LTIOFileStream::initialize(const char16_t* path, const char16_t* mode) {
  if (path == nullptr || mode == nullptr) return LT_STS_IO_InvalidArgument;
  LTFileSpec fileSpec;
  // Held in a unique_ptr so it is freed on every return; a failed conversion is reported only
  // after the path has been parsed.
  std::unique_ptr<char, decltype(&std::free)> narrowMode(LTFileSpec::wideToUtf8Text(mode), &std::free);
  try {
    fileSpec = LTFileSpec(path);
  } catch (const LTUtilException&) {
    return LT_STS_IO_InvalidArgument;
  }
  if (narrowMode == nullptr) return LT_STS_IO_InvalidArgument;
  return initialize(fileSpec, narrowMode.get());
}

LT_STATUS LTIOFileStream::initialize(const LTFileSpec& fileSpec, const char* mode) {
  if (fileSpec.getUtf8Path() == nullptr || mode == nullptr) return LT_STS_IO_InvalidArgument;
  (void)close();
  m_lastOp = LastOp::None;
  return m_target.set(fileSpec, mode);
}

bool LTIOFileStream::isEOF() { return m_file != nullptr && std::feof(m_file) != 0; }

bool LTIOFileStream::isOpen() { return m_file != nullptr; }

LT_STATUS LTIOFileStream::open() {
  if (m_file != nullptr) return LT_STS_IO_AlreadyOpen;
  if (!m_target.initialized) return LT_STS_IO_NoFileOrMode;
  errno = 0;
  m_file = LTFileUtils::openFile(m_target.fileSpec, m_target.mode.c_str());
  // errno is cleared first so a stale value is never reported; when set, it is returned as the
  // status itself.
  if (m_file == nullptr) return errno != 0 ? static_cast<LT_STATUS>(errno) : LT_STS_Failure;
  m_lastOp = LastOp::None;
  return LT_STS_Success;
}

LT_STATUS LTIOFileStream::close() {
  if (m_file == nullptr) return LT_STS_Success;
  std::FILE* file = m_file;
  // Cleared before fclose so the FILE can't be used again, whatever fclose reports.
  m_file = nullptr;
  // fclose releases the stream even when it reports a failure.
  return std::fclose(file) == 0 ? LT_STS_Success : LT_STS_Failure;
}

bool LTIOFileStream::switchDirection(LastOp next) {
  const bool turning = (next == LastOp::Read && m_lastOp == LastOp::Write) ||
                       (next == LastOp::Write && m_lastOp == LastOp::Read);
  m_lastOp = next;
  // The C library asks for a positioning call between reading and writing.
  return !turning || ::fseeko(m_file, 0, SEEK_CUR) == 0;
}

lt_uint32 LTIOFileStream::read(lt_uint8* buffer, lt_uint32 count) {
  // An empty request returns 0 without touching the FILE.
  if (m_file == nullptr || buffer == nullptr || count == 0) return 0;
  if (!switchDirection(LastOp::Read)) return 0;
  return static_cast<lt_uint32>(std::fread(buffer, 1, count, m_file));
}

lt_uint32 LTIOFileStream::write(const lt_uint8* buffer, lt_uint32 count) {
  if (m_file == nullptr || buffer == nullptr || count == 0) return 0;
  if (!switchDirection(LastOp::Write)) return 0;
  return static_cast<lt_uint32>(std::fwrite(buffer, 1, count, m_file));
}

LT_STATUS LTIOFileStream::seek(lt_int64 offset, LTIOSeekOrigin origin) {
  if (offset < kMinOffset || offset > kMaxOffset) return LT_STS_IO_InvalidArgument;
  int whence = 0;
  if (!systemWhence(origin, whence)) return LT_STS_Failure;
  if (m_file == nullptr) return LT_STS_Failure;
  // After a seek, either direction may follow without another positioning call.
  m_lastOp = LastOp::None;
  return ::fseeko(m_file, static_cast<off_t>(offset), whence) == 0 ? LT_STS_Success : LT_STS_Failure;
}

lt_int64 LTIOFileStream::tell() {
  if (m_file == nullptr) return -1;
  // On failure ftello's -1 is passed through as the result.
  return static_cast<lt_int64>(::ftello(m_file));
}

LTIOStreamInf* LTIOFileStream::duplicate() {
  try {
    auto copy = std::make_unique<LTIOFileStream>();
    if (!m_target.initialized || !LT_SUCCESS(copy->initialize(m_target.fileSpec, m_target.mode.c_str()))) {
      return nullptr;
    }
    return copy.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

int LTIOFileStream::setBuffering(char* buffer, int mode, std::size_t size) {
  if (m_file == nullptr) return -1;
  // Passed straight to setvbuf, which the C standard allows only after opening and before any
  // other operation on the stream; -1 when not open.
  return std::setvbuf(m_file, buffer, mode, size);
}

bool LTIOFileStream::hasError() { return m_file != nullptr && std::ferror(m_file) != 0; }

void LTIOFileStream::clearError() {
  if (m_file != nullptr) std::clearerr(m_file);
}

}  // namespace Rastrel
