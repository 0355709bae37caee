// Creation of a directory path, one component after the other.
#pragma once

#include <string>

namespace lumbrix {

// Creates every directory of `path` after its first component (which names a
// drive or an existing base and is not created), passing over those that
// exist. The first other failure writes "Error creating directory ..." to
// standard output and stops.
void createDirectories(const std::string& path);

}  // namespace lumbrix
