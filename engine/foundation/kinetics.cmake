# Kinetics modules: the parameter-description file reader, the module loader and
# its platform layer; the stand-in modules the tests load and their tests.
# Included by engine/CMakeLists.txt once limnova_foundation exists.

target_sources(limnova_foundation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dynamic_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kinetics_description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kinetics_loader.cpp
)
target_link_libraries(limnova_foundation PUBLIC ${CMAKE_DL_LIBS})

# ---------------------------------------------------------------------------
# Stand-in modules, placed in library roots under kinetics_fixtures/ in the
# build tree (each root also gets params/ with the modules' description files):
#   standard/lib/   Temperature.DLL, DAZO.DLL, ZODI.dll
#   fallback/x64/   the same three, and no lib/ folder
#   fortran/lib/    Temperature.DLL, DAZO.DLL and the Fortran ZODI.dll
#   missing/<procedure>/lib/Temperature.DLL   lacking that one procedure

set(kinetics_module_dir ${CMAKE_CURRENT_LIST_DIR}/test_support/kinetics_modules)
set(KINETICS_FIXTURE_DIR ${CMAKE_BINARY_DIR}/kinetics_fixtures CACHE INTERNAL "Library roots of the stand-in kinetics modules")

set(kinetics_procedures
  Title Author Version InitializeDLL SetStateVariableCount SetNoLayer SetRegionCount
  ContinueInitialization CompleteInitialization SetPathwayIndex
  StateVariableCount StateVariableData DependentVariableCount DependentVariableData
  DerivedVariableCount DerivedVariableData ParameterCount ParameterIsGroup ParameterIsReal
  ParameterIsInteger GroupParameterData RealParameterData IntegerParameterData
  PathwayCount PathwayData SetRealParameter SetRealParameterOneRegion SetIntegerParameter
  ComputeKinetics ComputeDerivedVariables
)
set(kinetics_optional_procedures SetSolidCount SetSedFluxOnOff)

add_library(kinetics_standin_core OBJECT ${kinetics_module_dir}/standin_module.cpp)
target_include_directories(kinetics_standin_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
foreach(kind temperature nsm1 gc)
  add_library(kinetics_standin_${kind} OBJECT ${kinetics_module_dir}/${kind}_standin.cpp)
endforeach()

set(kinetics_module_targets)

# kinetics_standin_module(<target> <kind> <file name> <folder> [EXPORT procedure...] [OMIT procedure...])
# Links the generic module with one kind into <folder>/<file name>, exporting the
# interface's procedures (and EXPORT ones) less the OMIT ones.
function(kinetics_standin_module target kind file_name folder)
  cmake_parse_arguments(M "" "" "EXPORT;OMIT" ${ARGN})
  set(exports ${kinetics_procedures} ${M_EXPORT})
  if(M_OMIT)
    list(REMOVE_ITEM exports ${M_OMIT})
  endif()
  list(JOIN exports ";\n    " export_lines)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/kinetics_exports/${target}.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${export_lines};\n  local: *;\n};\n")
  string(REGEX MATCH "^[^.]+" base ${file_name})
  string(REGEX MATCH "\\.[^.]+$" suffix ${file_name})
  add_library(${target} MODULE
    $<TARGET_OBJECTS:kinetics_standin_core> $<TARGET_OBJECTS:kinetics_standin_${kind}>)
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE CXX PREFIX "" OUTPUT_NAME ${base} SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${folder} LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set(kinetics_module_targets ${kinetics_module_targets} ${target} PARENT_SCOPE)
endfunction()

function(kinetics_params root)
  foreach(file Temperature_Params.txt NSM1_Params.txt GC_Params.txt)
    configure_file(${kinetics_module_dir}/params/${file} ${KINETICS_FIXTURE_DIR}/${root}/params/${file} COPYONLY)
  endforeach()
endfunction()

foreach(root standard fallback fortran)
  if(root STREQUAL "fallback")
    set(folder ${KINETICS_FIXTURE_DIR}/${root}/x64)
  else()
    set(folder ${KINETICS_FIXTURE_DIR}/${root}/lib)
  endif()
  kinetics_standin_module(kinetics_temperature_${root} temperature Temperature.DLL ${folder})
  kinetics_standin_module(kinetics_nsm1_${root} nsm1 DAZO.DLL ${folder} EXPORT ${kinetics_optional_procedures})
  if(NOT root STREQUAL "fortran")
    kinetics_standin_module(kinetics_gc_${root} gc ZODI.dll ${folder})
  endif()
  kinetics_params(${root})
endforeach()

foreach(procedure ${kinetics_procedures})
  kinetics_standin_module(kinetics_missing_${procedure} temperature Temperature.DLL
    ${KINETICS_FIXTURE_DIR}/missing/${procedure}/lib OMIT ${procedure})
endforeach()

# The Fortran stand-in: gfortran's own calling convention, exported under the
# interface's names (its procedures compile to lower case with a trailing "_").
include(CheckLanguage)
check_language(Fortran)
if(NOT CMAKE_Fortran_COMPILER)
  message(FATAL_ERROR "gfortran builds the Fortran kinetics stand-in; tools/bootstrap installs it")
endif()
enable_language(Fortran)
add_library(kinetics_gc_fortran MODULE ${kinetics_module_dir}/zodi_standin.f90)
set_target_properties(kinetics_gc_fortran PROPERTIES
  PREFIX "" OUTPUT_NAME ZODI SUFFIX .dll
  LIBRARY_OUTPUT_DIRECTORY ${KINETICS_FIXTURE_DIR}/fortran/lib
  Fortran_MODULE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/kinetics_fortran_modules
  # The project's C++ warning and sanitizer options do not apply to Fortran.
  COMPILE_OPTIONS "-Wall;-Wextra;-Wpedantic;-std=f2008;$<$<BOOL:${ORVANTA_WERROR}>:-Werror>"
  LINK_OPTIONS "")
foreach(procedure ${kinetics_procedures})
  string(TOLOWER ${procedure} compiled_name)
  target_link_options(kinetics_gc_fortran PRIVATE "LINKER:--defsym=${procedure}=${compiled_name}_")
endforeach()
list(APPEND kinetics_module_targets kinetics_gc_fortran)

# Everything under kinetics_fixtures/; a test that loads the stand-ins depends on it.
add_custom_target(kinetics_fixtures)
add_dependencies(kinetics_fixtures ${kinetics_module_targets})

# ---------------------------------------------------------------------------
# Tests

include(GoogleTest)
add_executable(limnova_kinetics_tests
  ${CMAKE_CURRENT_LIST_DIR}/kinetics_tests/description_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kinetics_tests/dynamic_library_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kinetics_tests/loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kinetics_tests/module_calls_test.cpp
)
target_include_directories(limnova_kinetics_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_LIST_DIR}/kinetics_tests)
target_link_libraries(limnova_kinetics_tests PRIVATE limnova_foundation GTest::gtest GTest::gtest_main)
target_compile_definitions(limnova_kinetics_tests PRIVATE KINETICS_FIXTURE_DIR="${KINETICS_FIXTURE_DIR}")
add_dependencies(limnova_kinetics_tests kinetics_fixtures)
gtest_discover_tests(limnova_kinetics_tests
  TEST_PREFIX "kinetics."
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1"
  DISCOVERY_TIMEOUT 60)
