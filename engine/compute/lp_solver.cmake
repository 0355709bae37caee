# Linear-programming solver of the control-device optimisation, and its tests.
# Included by engine/CMakeLists.txt once limnova_foundation exists.

target_sources(limnova_foundation PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lp_solver.cpp)

# GLPK serves the tests as a reference solver only; the engine never links it.
find_path(GLPK_INCLUDE_DIR glpk.h)
find_library(GLPK_LIBRARY glpk)
if(NOT GLPK_INCLUDE_DIR OR NOT GLPK_LIBRARY)
  message(FATAL_ERROR "GLPK (libglpk-dev) is needed by the solver's tests; tools/bootstrap installs it")
endif()

include(GoogleTest)
add_executable(limnova_lp_tests
  ${CMAKE_CURRENT_LIST_DIR}/lp_tests/lp_programmes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lp_tests/lp_solver_test.cpp
)
target_include_directories(limnova_lp_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lp_tests ${CMAKE_CURRENT_LIST_DIR}/../foundation/tests)
target_include_directories(limnova_lp_tests SYSTEM PRIVATE ${GLPK_INCLUDE_DIR})
target_link_libraries(limnova_lp_tests PRIVATE limnova_foundation ${GLPK_LIBRARY} GTest::gtest GTest::gtest_main)
gtest_discover_tests(limnova_lp_tests
  TEST_PREFIX "lp."
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1"
  DISCOVERY_TIMEOUT 60)
