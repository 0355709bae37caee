# Selective withdrawal, inflow placement and entrainment, vertical transport
# and mixing of the reservoir step, and their tests. Included by
# engine/CMakeLists.txt once limnova_foundation exists.

target_sources(limnova_foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/selective_withdrawal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inflow_placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vertical_mixing.cpp
)

include(GoogleTest)
add_executable(limnova_resmix_tests
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_mixing_tests/selective_withdrawal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_mixing_tests/inflow_placement_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_mixing_tests/vertical_mixing_test.cpp
)
target_include_directories(limnova_resmix_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_mixing_tests ${CMAKE_CURRENT_LIST_DIR}/../foundation/tests)
target_link_libraries(limnova_resmix_tests PRIVATE limnova_foundation GTest::gtest GTest::gtest_main)
gtest_discover_tests(limnova_resmix_tests
  TEST_PREFIX "resmix."
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1"
  DISCOVERY_TIMEOUT 60)
