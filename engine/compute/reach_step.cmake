# The water-quality step of junctions and reaches: junction mixing, reach
# transport with substeps, reach cell volumes and reach kinetics; their tests
# and the reach-step benchmark. Included by engine/CMakeLists.txt once
# limnova_foundation exists.

target_sources(limnova_foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/junction_mixing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reach_kinetics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reach_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reach_volumes.cpp
)
# Results must not depend on the thread count: a value is computed with the
# same operations in a vectorised loop body and in its scalar remainder, so no
# multiply-add may be fused in one and not the other.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/reach_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reach_volumes.cpp
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")

# ---------------------------------------------------------------------------
# A recording stand-in "Temperature.DLL" that asks for every dependent
# variable the engine fills and writes each row it receives to the call trace;
# its library root also holds the standard general-constituent and NSM1
# stand-ins.
add_library(kinetics_standin_recording OBJECT ${CMAKE_CURRENT_LIST_DIR}/reach_tests/recording_standin.cpp)
target_include_directories(kinetics_standin_recording PRIVATE ${kinetics_module_dir})
set(reach_recording_lib ${KINETICS_FIXTURE_DIR}/reach_recording/lib)
kinetics_standin_module(reach_kinetics_recording_temperature recording Temperature.DLL ${reach_recording_lib})
kinetics_standin_module(reach_kinetics_recording_gc gc ZODI.dll ${reach_recording_lib})
kinetics_standin_module(reach_kinetics_recording_nsm1 nsm1 DAZO.DLL ${reach_recording_lib}
  EXPORT ${kinetics_optional_procedures})
kinetics_params(reach_recording)

# ---------------------------------------------------------------------------
# Tests

include(GoogleTest)
add_executable(limnova_reach_tests
  ${CMAKE_CURRENT_LIST_DIR}/reach_tests/junction_mixing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reach_tests/reach_kinetics_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reach_tests/reach_parallel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reach_tests/reach_transport_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reach_tests/reach_volumes_test.cpp
)
target_include_directories(limnova_reach_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/reach_tests
  ${CMAKE_CURRENT_LIST_DIR}/../interface/tests/cpp
  ${CMAKE_CURRENT_LIST_DIR}/../foundation/kinetics_tests)
target_link_libraries(limnova_reach_tests PRIVATE limnova_interface GTest::gtest GTest::gtest_main)
target_compile_definitions(limnova_reach_tests PRIVATE KINETICS_FIXTURE_DIR="${KINETICS_FIXTURE_DIR}")
add_dependencies(limnova_reach_tests kinetics_fixtures reach_kinetics_recording_temperature
  reach_kinetics_recording_gc reach_kinetics_recording_nsm1)
gtest_discover_tests(limnova_reach_tests
  TEST_PREFIX "reach."
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1"
  DISCOVERY_TIMEOUT 60)

# ---------------------------------------------------------------------------
# Benchmark (not a test): one reach of 100,000 cells and 10 constituents.
#   cmake --build <build> --target limnova_reach_bench && <build>/engine/limnova_reach_bench
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(limnova_reach_bench EXCLUDE_FROM_ALL
    ${CMAKE_CURRENT_LIST_DIR}/bench/reach_step_bench.cpp)
  target_link_libraries(limnova_reach_bench PRIVATE limnova_interface benchmark::benchmark)
endif()
