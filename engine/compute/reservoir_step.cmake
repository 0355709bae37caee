# The reservoir step: boundary flows over the layers, the layer balance with
# substeps, reservoir kinetics and surface fluxes, release concentrations;
# and its tests. Included by engine/CMakeLists.txt once limnova_foundation
# exists (after the reach step and the reservoir mixing, whose procedures it
# calls).

target_sources(limnova_foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_boundary_flows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_kinetics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_step.cpp
)

include(GoogleTest)
add_executable(limnova_reservoir_tests
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_tests/boundary_flows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_tests/layer_bookkeeping_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_tests/mass_closure_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_tests/releases_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_tests/reservoir_kinetics_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_tests/closed_lake_test.cpp
)
target_include_directories(limnova_reservoir_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_tests
  ${CMAKE_CURRENT_LIST_DIR}/../interface/tests/cpp
  ${CMAKE_CURRENT_LIST_DIR}/../foundation/tests
  ${CMAKE_CURRENT_LIST_DIR}/../foundation/kinetics_tests)
target_link_libraries(limnova_reservoir_tests PRIVATE limnova_interface GTest::gtest GTest::gtest_main)
target_compile_definitions(limnova_reservoir_tests PRIVATE KINETICS_FIXTURE_DIR="${KINETICS_FIXTURE_DIR}")
add_dependencies(limnova_reservoir_tests kinetics_fixtures)
gtest_discover_tests(limnova_reservoir_tests
  TEST_PREFIX "reservoir."
  NO_PRETTY_VALUES
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1"
  DISCOVERY_TIMEOUT 60)
