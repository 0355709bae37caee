// libFuzzer entry of the container's fuzz target (built by tools/fuzz-container).
#include "mg3_container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Rastrel::mg3FuzzContainer(data, size);
  return 0;
}
