/*
 * Forms the names of the launcher's own files and writes them. The -o command file ends the
 * process once written, and the -log redirection sends standard output and error into a file. Both
 * take their names from launcherBaseName. redirectOutputToLog marks the log as opened in the
 * state, so a later call does not redirect again.
 */
#include "lumbrix/output_files.h"

#include "lumbrix/text.h"

#include "lumbrix/std_streams.h"

namespace lumbrix {

namespace {

// Writes the whole text; false when the file cannot be opened or written.
bool writeWholeFile(const std::string& path, const std::string& text) {
    platform::FilePtr file = platform::openForWriting(path);
    if (!file) return false;
    // The flush result counts as well, so a write error still held in the buffer is noticed.
    const bool written = std::fputs(text.c_str(), file.get()) >= 0 && std::fflush(file.get()) == 0;
    // release() hands the FILE to fclose so the deleter does not close it a second time. The file
    // is closed even when writing failed, and both steps must succeed.
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace

std::string launcherBaseName(const LauncherState& state, const std::string& programPath) {
    std::string name = programPath;
    if (state.configFile) {
        name = *state.configFile;
        // Only the first ".config" counts: "app.config.bak" becomes "app".
        const std::size_t config = name.find(".config");
        if (config != std::string::npos) name.resize(config);
    }
    // Without a separator rfind gives npos, and npos + 1 wraps to 0, so the whole name stays. For
    // example, "/opt/My.Exe.sh" becomes "My.Exe.sh", and the lowered copy "my.exe.sh" then cuts it
    // to "My".
    name = name.substr(name.rfind(platform::kDirSeparator) + 1);
    const std::size_t exe = toLowerCopy(name).find(".exe");
    if (exe != std::string::npos) name.resize(exe);
    return name;
}

std::string inTempDirectory(const std::string& fileName) { return platform::temporaryDirectory() + fileName; }

void writeCommandFile(const LauncherState& state, const std::string& commandLine) {
    const std::string text = std::string("#Version ") + versionIdent + "\n#Command line=\n" + commandLine + "\n";
    const std::string local = launcherBaseName(state, state.programPath) + ".out";
    // Success ends the process through LauncherExit rather than returning. The temporary directory
    // is tried only when the current directory cannot be written.
    if (writeWholeFile(local, text)) throw LauncherExit{0};
    const std::string temporary = inTempDirectory(local);
    if (writeWholeFile(temporary, text)) throw LauncherExit{0};
    stdErr() << "Error opening .out files: " << local << "\n"
              << "and " << temporary << endLine;
    throw LauncherExit{-3};
}

void redirectOutputToLog(LauncherState& state, const std::string& programPath) {
    if (!state.logRequested || state.logOpened) return;
    if (state.logFileName.empty()) {
        // A name already set is kept. Otherwise the process id gives each run its own file.
        state.logFileName = inTempDirectory(launcherBaseName(state, programPath) + "-" +
                                            std::to_string(platform::processId()) + ".log");
    }
    // On a failure logOpened stays false, so a later call tries again.
    switch (platform::redirectOutputTo(state.logFileName)) {
        case platform::RedirectResult::FileFailed:
            stdOut() << "Unable to create file!" << endLine;
            return;
        case platform::RedirectResult::HandleFailed:
            stdOut() << "Unable to create handle!" << endLine;
            return;
        case platform::RedirectResult::Done:
            state.logOpened = true;
            return;
    }
}

}  // namespace lumbrix
