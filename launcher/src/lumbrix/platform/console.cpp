// The console and files shown to the user.
#include "lumbrix/platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include "lumbrix/std_streams.h"

namespace lumbrix::platform {

void openConsole() {
    stdOut().flush();
    std::fflush(stdout);
    // Output shows as soon as it is written, as on a console of its own.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    recordUserInterface("console", "open", "");
}

void setConsoleTitle(const std::string& title) {
    recordUserInterface("console", "title", title);
    if (::isatty(STDOUT_FILENO) != 1) return;
    // A control character in the title would end the escape early and let the
    // rest reach the terminal as commands.
    std::string clean;
    for (char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) clean += c;
    }
    stdOut().flush();
    std::fputs(("\033]0;" + clean + "\007").c_str(), stdout);
    std::fflush(stdout);
}

void releaseConsole() {
    stdOut().flush();
    std::fflush(stdout);
    recordUserInterface("console", "release", "");
}

bool openDocument(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    recordUserInterface("open", "open", path);
    return true;
}

}  // namespace lumbrix::platform
