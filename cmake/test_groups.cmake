# Run after a GoogleTest executable is built: lists its tests and writes the CTest file that
# registers one test per GoogleTest suite, run in one process through the group runner (which
# names a test that crashes or hangs and the tests that did not run after it). ALONE names
# suites ("Suite") and tests ("Suite.Test") that get one process per test instead. FIRST names
# suites that run long: CTest starts their groups before the others (it orders a run by the
# times of the run before, which a cold run has none of), so that none of them is left running
# alone at the end of a run.
#
# Variables: EXECUTABLE, RUNNER, OUTPUT, NAME (the executable's name in CTest names),
# WORKING_DIRECTORY, ENVIRONMENT, LABELS, ALONE and FIRST (suite names; lists separated by
# commas), TIMEOUT (seconds per process), HANG (seconds one test may run).

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" LABELS "${LABELS}")
string(REPLACE "," ";" ALONE "${ALONE}")
string(REPLACE "," ";" FIRST "${FIRST}")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${ENVIRONMENT} "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()

# Brackets in the output would end CMake's bracket arguments; none of our names holds them.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suites)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  string(REGEX REPLACE "[ \r]+$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^ ")
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    list(APPEND suites "${suite}")
    set(tests_${suite})
    continue()
  endif()
  string(STRIP "${line}" test)
  # Disabled tests are probes other tests start in a process of their own.
  if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
    list(APPEND tests_${suite} "${test}")
  endif()
endforeach()

set(script "")
macro(add_group name filter)
  string(APPEND script
    "add_test([==[${name}]==] [==[${RUNNER}]==] --hang-seconds ${HANG} [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] TIMEOUT ${TIMEOUT}")
  if(ENVIRONMENT)
    string(APPEND script " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  if(LABELS)
    string(APPEND script " LABELS [==[${LABELS}]==]")
  endif()
  if(first)
    string(APPEND script " COST 1000")
  endif()
  string(APPEND script ")\n")
endmacro()

set(count 0)
foreach(suite IN LISTS suites)
  # A typed or parameterised suite ("Prefix/Suite", "Suite/0") is matched by its base name.
  string(REGEX REPLACE "^[^/]*/" "" base "${suite}")
  string(REGEX REPLACE "/[0-9]+$" "" base "${base}")
  set(whole_suite_alone OFF)
  if(suite IN_LIST ALONE OR base IN_LIST ALONE)
    set(whole_suite_alone ON)
  endif()
  set(first OFF)
  if(suite IN_LIST FIRST OR base IN_LIST FIRST)
    set(first ON)
  endif()
  set(shared)
  set(alone)
  foreach(test IN LISTS tests_${suite})
    if(whole_suite_alone OR "${suite}.${test}" IN_LIST ALONE OR "${base}.${test}" IN_LIST ALONE)
      list(APPEND alone "${test}")
    else()
      list(APPEND shared "${test}")
    endif()
  endforeach()
  foreach(test IN LISTS alone)
    add_group("${NAME}/${suite}.${test}" "${suite}.${test}")
    math(EXPR count "${count} + 1")
  endforeach()
  if(shared)
    set(filter "${suite}.*")
    if(alone)
      list(TRANSFORM alone PREPEND "${suite}.")
      string(JOIN ":" excluded ${alone})
      string(APPEND filter "-${excluded}")
    endif()
    add_group("${NAME}/${suite}" "${filter}")
    math(EXPR count "${count} + 1")
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} lists no tests")
endif()
file(WRITE "${OUTPUT}" "${script}")
