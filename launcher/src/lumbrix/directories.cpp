/*
 * Splits the path at '/' after backslashes become slashes, then rebuilds it prefix by prefix with
 * the platform separator and creates each prefix. Existing directories are passed over, and any
 * other error ends the walk.
 */
#include "lumbrix/directories.h"

#include "lumbrix/platform/platform.h"
#include "lumbrix/text.h"

#include <cerrno>
#include "lumbrix/std_streams.h"

namespace lumbrix {

void createDirectories(const std::string& path) {
    std::string normalized = path;
    toForwardSlashes(normalized);
    const auto pieces = splitAt(normalized, '/');
    if (pieces.empty()) return;
    std::string current = pieces[0];
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // For example, "a/b/c" first tries a+separator+b, then that prefix plus separator+c.
        current += platform::kDirSeparator + pieces[i];
        const int error = platform::makeDirectory(current);
        if (error == 0 || error == EEXIST) continue;
        stdOut() << "Error creating directory " << path << " at component " << current << " error : "
                  << platform::errorText(error) << " (" << error << ")" << flushStream;
        return;
    }
}

}  // namespace lumbrix
