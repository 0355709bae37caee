/*
 * Implements a file stream on POSIX file descriptors through the LTPosix wrappers. initialize only
 * records a path and mode in m_target; open turns the mode text into open(2) flags and stores the
 * descriptor in m_fd, where -1 means closed. m_lastOp records whether the last transfer was a read
 * or a write, so a change of direction is preceded by a seek. duplicate yields an unopened stream
 * for the same path and mode.
 */
#include "lti_io_file64_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "lt_assert.h"
#include "lt_posix.h"

namespace Rastrel {
namespace {

// open(2) flags for a mode text; false for a mode with neither "r" nor "w".
bool flagsForMode(const std::string& mode, int& flags) {
  // 'r' is tested before 'w', so a mode holding both opens for reading; a mode with neither, such
  // as "a", is refused.
  const bool both = mode.find('+') != std::string::npos;
  if (mode.find('r') != std::string::npos) {
    flags = both ? O_RDWR : O_RDONLY;
    return true;
  }
  if (mode.find('w') != std::string::npos) {
    // Writing modes create the file and truncate any existing content.
    flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    return true;
  }
  return false;
}

}  // namespace

LTIOFile64Stream::LTIOFile64Stream() = default;

LTIOFile64Stream::~LTIOFile64Stream() { (void)close(); }

LT_STATUS LTIOFile64Stream::initialize(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return LT_STS_IO_InvalidArgument;
  return initialize(LTFileSpec(path), mode);
}

LT_STATUS LTIOFile64Stream::initialize(const LTFileSpec& fileSpec, const char* mode) {
  if (fileSpec.getUtf8Path() == nullptr || mode == nullptr) return LT_STS_IO_InvalidArgument;
  (void)close();
  m_eof = false;
  m_lastOp = LastOp::None;
  return m_target.set(fileSpec, mode);
}

LT_STATUS LTIOFile64Stream::open() {
  if (m_fd >= 0) return LT_STS_IO_AlreadyOpen;
  if (!m_target.initialized) return LT_STS_IO_NoFileOrMode;
  m_eof = false;
  int flags = 0;
  if (!flagsForMode(m_target.mode, flags)) return LT_STS_Failure;
  m_fd = LTPosix::openFile(m_target.fileSpec.getNativePath(), flags);
  if (m_fd < 0) return LT_STS_Failure;
  m_lastOp = LastOp::None;
  return LT_STS_Success;
}

LT_STATUS LTIOFile64Stream::close() {
  if (m_fd < 0) return LT_STS_Success;
  const bool closed = LTPosix::closeFile(m_fd);
  // The descriptor is forgotten even when closing fails, so close is not retried.
  m_fd = -1;
  return closed ? LT_STS_Success : LT_STS_Failure;
}

bool LTIOFile64Stream::switchDirection(LastOp next) {
  const bool turning = (next == LastOp::Read && m_lastOp == LastOp::Write) ||
                       (next == LastOp::Write && m_lastOp == LastOp::Read);
  // A zero seek from the current position is made only when the direction reverses; if it fails,
  // the transfer is refused.
  if (turning && !LT_SUCCESS(seek(0, LTIO_SEEK_FROM_CURRENT))) return false;
  m_lastOp = next;
  return true;
}

lt_uint32 LTIOFile64Stream::read(lt_uint8* buffer, lt_uint32 count) {
  if (m_fd < 0 || buffer == nullptr) return 0;
  if (!switchDirection(LastOp::Read)) return 0;
  const long long n = LTPosix::readFully(m_fd, buffer, count);
  if (n < 0) return 0;
  // A short count is taken as end of file.
  if (static_cast<lt_uint32>(n) < count) m_eof = true;
  return static_cast<lt_uint32>(n);
}

lt_uint32 LTIOFile64Stream::write(const lt_uint8* buffer, lt_uint32 count) {
  if (m_fd < 0 || buffer == nullptr) return 0;
  if (!switchDirection(LastOp::Write)) return 0;
  m_eof = false;
  const long long n = LTPosix::writeFully(m_fd, buffer, count);
  return n < 0 ? 0 : static_cast<lt_uint32>(n);
}

LT_STATUS LTIOFile64Stream::seek(lt_int64 offset, LTIOSeekOrigin origin) {
  int whence = 0;
  if (!systemWhence(origin, whence)) return LT_STS_Failure;
  m_lastOp = LastOp::None;
  m_eof = false;
  if (m_fd < 0) return LT_STS_Failure;
  return LTPosix::seek(m_fd, offset, whence) < 0 ? LT_STS_Failure : LT_STS_Success;
}

lt_int64 LTIOFile64Stream::tell() {
  if (m_fd < 0) return -1;
  // A zero seek from the current position; -1 when closed, otherwise whatever LTPosix::seek
  // returns.
  return LTPosix::seek(m_fd, 0, SEEK_CUR);
}

LTIOStreamInf* LTIOFile64Stream::duplicate() {
  if (!m_target.initialized) return nullptr;
  try {
    auto copy = std::make_unique<LTIOFile64Stream>();
    if (!LT_SUCCESS(copy->initialize(m_target.fileSpec, m_target.mode.c_str()))) return nullptr;
    return copy.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace Rastrel
