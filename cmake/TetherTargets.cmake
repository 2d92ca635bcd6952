# Warnings on our own code only; library headers come in as SYSTEM. They are errors where
# CMAKE_COMPILE_WARNING_AS_ERROR is on (the test presets, CI), not in a plain build, so that a
# newer compiler's new warnings do not break a user's build.
function(tether_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-error=deprecated-declarations
    # GCC 12 reports false -Wrestrict and -Wmaybe-uninitialized faults inside the standard library.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict> $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endfunction()

# Exact replays need the same floating-point results everywhere.
add_compile_options(-ffp-contract=off)

function(tether_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tether_warnings(${name})
endfunction()

# Proves that a system library links on its own: every object of the library goes into an
# empty program, so any symbol that neither the library nor the libraries it names define is a
# link error here instead of a surprise in whichever program happens to link it first.
function(tether_link_check library)
  if(NOT TETHER_BUILD_TESTS)
    return()
  endif()
  add_executable(${library}_links_alone ${PROJECT_SOURCE_DIR}/cmake/LinkCheck.cpp)
  target_link_libraries(${library}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  set_target_properties(${library}_links_alone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link-checks)
endfunction()

# LABELS: CTest labels of every test in the executable (e.g. threaded, for the TSan run).
function(tether_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  tether_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TETHER_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 120
                                  LABELS "${ARG_LABELS}")
endfunction()

# A program that a test runs. The test of scripts/install-deps.sh checks that the script installs
# every one of them, so a test reaches other programs only through this.
set(TETHER_TEST_PROGRAMS "" CACHE INTERNAL "")
function(tether_test_program var program)
  find_program(${var} ${program})
  set(TETHER_TEST_PROGRAMS ${TETHER_TEST_PROGRAMS} ${var} CACHE INTERNAL "")
endfunction()
