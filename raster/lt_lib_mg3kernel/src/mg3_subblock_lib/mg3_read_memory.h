#pragma once
// The working memory of one generation-3 read, worked out from the image's
// header and the read's geometry before anything is allocated.
//
// A read holds, at once: one subband window per subband it fetches (one run
// of subblock-size rows over the columns the pipe asks for), the pipe's rows
// (a few per level, of the level's window width), the strip buffer, the
// plane tables of one subblock, and for a subblock with coded planes its
// significance states and, at a window's edge, a scratch band. None of that
// depends on the image's height or the file's size: a header of a few bytes
// can ask for gigabytes (subblocks of thousands of samples across a wide
// scene, or tens of thousands of bands), so a read whose working memory
// exceeds the read memory budget (mg3ReadMemoryBudget) is refused with 2012
// before it starts.

#include "lt_checked_size.h"
#include "lt_rect.h"
#include "lt_types.h"

namespace Rastrel {

class MG3ImageInfo;

// The most one read may hold unless the host sets another budget (512 MiB):
// the size of the largest single buffer the decoder makes. A 20000-column
// read of an RGB image with subblocks of 64 and five levels needs about
// 66 MB of it.
constexpr lt_uint64 MG3_READ_MEMORY_BUDGET = lt_uint64{1} << 29;

// The environment variable that sets another budget, in MiB.
constexpr const char* MG3_READ_MEMORY_VARIABLE = "RASTREL_READ_MEMORY_MIB";

// The budget, in bytes, that the text of RASTREL_READ_MEMORY_MIB sets: a
// positive whole number of MiB in decimal digits, nothing else (no sign, no
// spaces, no fraction, no unit), whose bytes fit 64 bits. Null (the variable
// unset) and any other text give MG3_READ_MEMORY_BUDGET.
lt_uint64 mg3ReadMemoryBudget(const char* mebibytes);

// The budget of a read starting now: the environment is read at every call,
// so a host may change it between reads.
lt_uint64 mg3ReadMemoryBudget();

// What a read decodes: `window` (inclusive) of an output level of width x
// height, `levels` synthesis stages above subband 0 (stages beyond the
// image's `imageLevels` only enlarge and fetch nothing), in strips of
// `stripHeight` rows of `bytesPerSample` bytes a sample.
struct MG3ReadShape {
  LTIRect window;
  lt_uint32 levels = 0;
  lt_uint32 width = 0;
  lt_uint32 height = 0;
  lt_uint32 imageLevels = 0;
  lt_uint32 stripHeight = 0;
  lt_uint32 bytesPerSample = 1;
};

// An upper bound, in bytes, of what the read holds at once (overflowed when
// it does not fit 64 bits). Costs a few operations a level.
LTCheckedSize mg3ReadWorkingMemory(const MG3ImageInfo& info, const MG3ReadShape& shape);

}  // namespace Rastrel
