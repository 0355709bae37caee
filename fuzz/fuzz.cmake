# Coverage-guided fuzzing with clang's libFuzzer, AddressSanitizer and UBSan.
#
# Every harness is an entry `void entry(const std::uint8_t*, std::size_t)` in
# an ordinary library, a seed list `std::vector<FuzzSeed> seeds()` and a folder
# of saved inputs that once failed; optionally a structure-aware mutation
# `std::size_t mutate(std::uint8_t*, std::size_t size, std::size_t maxSize,
# unsigned seed)` (the new size, 0 when it does not apply) and a libFuzzer
# dictionary, copied beside the fuzzer as <name>_fuzzer.dict, which tools/fuzz
# hands to it. orvanta_fuzz_harness() turns them into
#  - in every build: a test that runs the entry over every seed and every
#    saved input (fuzz.<name>), so the sanitizer build of the tests replays
#    them;
#  - with -DORVANTA_FUZZ=ON (clang): the fuzzer <name>_fuzzer and the seed
#    writer <name>_seeds, both part of the target `fuzzers` (tools/fuzz).

option(ORVANTA_FUZZ "Build the libFuzzer harnesses (clang, AddressSanitizer and UBSan)" OFF)
if(ORVANTA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVANTA_FUZZ needs clang: configure with CXX=clang++")
  endif()
  # Everything is instrumented for coverage; only the fuzzers link libFuzzer's main.
  set(fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${fuzz_flags} -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

set(ORVANTA_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(orvanta_fuzz_support INTERFACE)
target_include_directories(orvanta_fuzz_support INTERFACE ${ORVANTA_FUZZ_DIR})

# orvanta_fuzz_harness(<name> ENTRY <function> HEADER <header> LIBRARY <target>
#                      SEEDS <function> SEEDS_LIBRARY <target> CRASHES <folder>
#                      [MUTATOR <function>] [DICTIONARY <file>]
#                      [TEST_ENVIRONMENT <VAR=value>...])
function(orvanta_fuzz_harness name)
  cmake_parse_arguments(H "" "ENTRY;HEADER;LIBRARY;SEEDS;SEEDS_LIBRARY;CRASHES;MUTATOR;DICTIONARY" "TEST_ENVIRONMENT"
                        ${ARGN})
  set(defs "FUZZ_ENTRY=${H_ENTRY}" "FUZZ_HEADER=\"${H_HEADER}\"" "FUZZ_SEEDS=${H_SEEDS}")
  add_executable(${name}_replay ${ORVANTA_FUZZ_DIR}/fuzz_replay_test.cpp)
  target_compile_definitions(${name}_replay PRIVATE ${defs} "FUZZ_CRASHES=\"${H_CRASHES}\"")
  target_link_libraries(${name}_replay PRIVATE ${H_LIBRARY} ${H_SEEDS_LIBRARY} orvanta_fuzz_support
                        GTest::gtest GTest::gtest_main)
  # Saved inputs replay as the campaign runs them: an assertion ends the run.
  gtest_discover_tests(${name}_replay
    TEST_PREFIX "fuzz.${name}."
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1;LT_ABORT_ON_ASSERT=1;${H_TEST_ENVIRONMENT}"
    DISCOVERY_TIMEOUT 60)
  if(ORVANTA_FUZZ)
    add_executable(${name}_fuzzer ${ORVANTA_FUZZ_DIR}/fuzz_main.cpp)
    target_compile_definitions(${name}_fuzzer PRIVATE ${defs})
    if(H_MUTATOR)
      target_compile_definitions(${name}_fuzzer PRIVATE "FUZZ_MUTATOR=${H_MUTATOR}")
    endif()
    if(H_DICTIONARY)
      configure_file(${H_DICTIONARY} ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzzer.dict COPYONLY)
    endif()
    target_link_libraries(${name}_fuzzer PRIVATE ${H_LIBRARY} orvanta_fuzz_support)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    add_executable(${name}_seeds ${ORVANTA_FUZZ_DIR}/fuzz_seed_writer.cpp)
    target_compile_definitions(${name}_seeds PRIVATE ${defs})
    target_link_libraries(${name}_seeds PRIVATE ${H_SEEDS_LIBRARY} orvanta_fuzz_support)
    add_dependencies(fuzzers ${name}_fuzzer ${name}_seeds)
  endif()
endfunction()
