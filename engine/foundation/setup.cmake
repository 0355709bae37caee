# Set-up procedures of the engine foundation (water properties, elevation
# tables, meteorological stations, initial conditions, concentration arrays)
# and the reservoir layer placement they serve; included by engine/CMakeLists.txt.

target_sources(limnova_foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/concentration_arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/initial_conditions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/met_stations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/water_properties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../compute/reservoir_layers.cpp
)

include(GoogleTest)
add_executable(limnova_setup_tests
  ${CMAKE_CURRENT_LIST_DIR}/setup_tests/concentration_arrays_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_tests/initial_conditions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_tests/met_stations_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_tests/reservoir_layers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_tests/tables_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_tests/water_properties_test.cpp
)
target_include_directories(limnova_setup_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
target_link_libraries(limnova_setup_tests PRIVATE limnova_foundation GTest::gtest GTest::gtest_main)
gtest_discover_tests(limnova_setup_tests
  TEST_PREFIX "setup."
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1"
  DISCOVERY_TIMEOUT 60)
