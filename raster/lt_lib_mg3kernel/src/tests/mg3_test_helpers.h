#pragma once
// Shared helpers of the container tests.

#include "mg3_counting_stream.h"
#include "mg3_test_writer.h"

namespace Rastrel::TestSupport {

using mg3test::Bytes;

}  // namespace Rastrel::TestSupport
