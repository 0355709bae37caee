// libFuzzer's entry for one harness (FUZZ_HEADER declares FUZZ_ENTRY, and
// FUZZ_MUTATOR when the harness has a structure-aware mutation).
#include <cstddef>
#include <cstdint>

#include FUZZ_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FUZZ_ENTRY(data, size);
  return 0;
}

#ifdef FUZZ_MUTATOR
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Every other mutation is the harness's own (it answers 0 when the input has
// nothing it knows); the rest are libFuzzer's, dictionary included.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  if (seed % 2 == 0) {
    const std::size_t mutated = FUZZ_MUTATOR(data, size, maxSize, seed / 2);
    if (mutated != 0) return mutated;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
#endif
