// What the image model takes from the library's utility layer.
#pragma once

#include "lt_assert.h"
#include "lt_byte_order.h"
#include "lt_file_spec.h"
#include "lt_file_utils.h"
#include "lt_math.h"
#include "lt_status.h"
#include "lt_types.h"
#include "lti_io_big_endian.h"
#include "lti_io_dynamic_mem_stream.h"
#include "lti_io_stream.h"
#include "lti_io_stream_utils.h"

#include <new>

namespace Rastrel {

// Runs a step and turns the status it throws, or exhausted memory, into its
// result.
template <typename Step> LT_STATUS statusOfStep(Step&& step) {
  try {
    return step();
  } catch (const LTUtilException& e) {
    return e.getStatusCode();
  } catch (const std::bad_alloc&) {
    return LT_STS_OutOfMemory;
  }
}

}  // namespace Rastrel
