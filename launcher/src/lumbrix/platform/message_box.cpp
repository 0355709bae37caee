// Message boxes that never wait for anyone.
//
// Every box writes "caption: text" to standard error and, when LUMBRIX_UI_LOG
// names a file, appends one record to it:
//
//   style TAB caption TAB text [TAB answer] LF
//
// with style one of "plain", "information", "error", "yesno-error", and
// backslash, tab, line feed and carriage return in caption and text written as
// \\ \t \n \r. Questions are answered from LUMBRIX_UI_ANSWER ("yes" for Yes;
// anything else, or nothing, for No); the answer ends their record.
//
// The console and the files opened for the user are recorded in the same file
// in the same shape, with "console" or "open" in place of the style.
#include "lumbrix/platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include "lumbrix/std_streams.h"

namespace lumbrix::platform {

namespace {

const char* styleName(BoxStyle style) {
    switch (style) {
        case BoxStyle::Plain: return "plain";
        case BoxStyle::Information: return "information";
        case BoxStyle::Error: return "error";
        case BoxStyle::YesNoError: return "yesno-error";
    }
    return "plain";
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

void appendRecord(const std::string& record) {
    const auto path = getEnv("LUMBRIX_UI_LOG");
    if (!path || path->empty()) return;
    const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < record.size()) {
        const ssize_t n = ::write(fd, record.data() + written, record.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string recordOf(const std::string& kind, const std::string& caption, const std::string& text) {
    return kind + '\t' + escaped(caption) + '\t' + escaped(text);
}

}  // namespace

void recordUserInterface(const std::string& kind, const std::string& caption, const std::string& text) {
    appendRecord(recordOf(kind, caption, text) + '\n');
}

BoxAnswer messageBox(const std::string& caption, const std::string& text, BoxStyle style) {
    BoxAnswer answer = BoxAnswer::Ok;
    if (style == BoxStyle::YesNoError) {
        answer = getEnv("LUMBRIX_UI_ANSWER").value_or("") == "yes" ? BoxAnswer::Yes : BoxAnswer::No;
    }
    stdErr() << caption << ": " << text << endLine;
    std::string record = recordOf(styleName(style), caption, text);
    if (style == BoxStyle::YesNoError) record += answer == BoxAnswer::Yes ? "\tyes" : "\tno";
    appendRecord(record + '\n');
    return answer;
}

}  // namespace lumbrix::platform
