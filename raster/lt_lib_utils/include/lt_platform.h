#pragma once
// The platform family the file operations would choose their calls by. On
// Linux there is one set of calls over UTF-8 path bytes, so the answer is
// always 0 ("any other platform").

#include "lt_types.h"

namespace Rastrel {

constexpr lt_uint32 getWindowsFamily() { return 0; }

}  // namespace Rastrel
