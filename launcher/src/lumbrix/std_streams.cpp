/*
 * Writes text straight to C stdio files; stdErr is tied to stdOut, so every write to standard
 * error first flushes standard output, and endLine appends a newline and then flushes.
 */
#include "lumbrix/std_streams.h"

namespace lumbrix {

StdStream& StdStream::operator<<(std::string_view text) {
    if (tiedTo_ != nullptr) tiedTo_->flush();
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
    return *this;
}

void StdStream::flush() { std::fflush(file_); }

StdStream& stdOut() {
    static StdStream stream(stdout, nullptr);
    return stream;
}

StdStream& stdErr() {
    static StdStream stream(stderr, &stdOut());
    return stream;
}

StdStream& endLine(StdStream& stream) {
    stream << '\n';
    stream.flush();
    return stream;
}

StdStream& flushStream(StdStream& stream) {
    stream.flush();
    return stream;
}

}  // namespace lumbrix
