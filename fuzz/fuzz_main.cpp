// libFuzzer's entry for one harness (FUZZ_HEADER declares FUZZ_ENTRY).
#include <cstddef>
#include <cstdint>

#include FUZZ_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_ENTRY(data, size);
  return 0;
}
