// The sample configuration that -sample writes.
#pragma once

#include <string_view>

namespace lumbrix {

// The sample configuration's text (after its version line).
extern const std::string_view kSampleConfigText;

// Writes "sample.config" in the current directory: a version line and the
// sample text. Ends the process with 1 when the file cannot be written.
void writeSampleConfig();

}  // namespace lumbrix
