# Run at test time (cmake -P) for one GoogleTest program: lists its tests and
# writes a CTest file with one test per test suite, so that a suite's tests
# share one process (a program's start-up under the sanitizers costs as much
# as many of its tests). Inputs:
#   PROGRAM      the test program
#   TARGET       the program's target name, the prefix of every test name
#   OUTPUT       the CTest file to write
#   WORKING_DIR  the folder each suite runs in
#   ENVIRONMENT  optional ENVIRONMENT property for every suite
#   SEPARATE     suites (TARGET.Suite) whose tests each run in a process of their own
#   SLOW         suites (TARGET.Suite) known to take minutes: they start first
#   SINGLE_THREAD  suites or tests (TARGET.Suite or TARGET.Suite.Test) that start
#                no thread: labelled "single_thread", so the thread-checking
#                build can leave them out (they have no threads to check)
#   SINGLE_THREAD_PROGRAM  ON when the thread-checking build leaves the whole
#                program out: then every test must be a SINGLE_THREAD one
#   TSAN_REPEAT  suites or tests (TARGET.Suite or TARGET.Suite.Test) that run no
#                thread another test does not run: labelled "tsan_repeat", so the
#                thread-checking build can leave them out
cmake_minimum_required(VERSION 3.20)
string(REPLACE "," ";" SEPARATE "${SEPARATE}")
string(REPLACE "," ";" SLOW "${SLOW}")
string(REPLACE "," ";" SINGLE_THREAD "${SINGLE_THREAD}")
string(REPLACE "," ";" TSAN_REPEAT "${TSAN_REPEAT}")

execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# The listing: a suite line "Suite." (then an optional "  # TypeParam = ..."),
# then one indented line per test ("  Test", then an optional "  # GetParam() = ...").
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    # Disabled tests never run; a suite of only those is left out.
    if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      if(NOT DEFINED count_${suite})
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
        set(tests_${suite} "")
      endif()
      math(EXPR count_${suite} "${count_${suite}} + 1")
      list(APPEND tests_${suite} "${test}")
    endif()
  endif()
endforeach()

set(content "# Written by GTestSuiteList.cmake from ${PROGRAM} --gtest_list_tests\n")
# add_test and its properties for one CTest test running the filter's tests.
macro(add_listed name filter cost)
  # A test's time grows with the tests it runs: bigger ones start first, and
  # each test gets the time it would have had on its own.
  set(count 1)
  if("${filter}" MATCHES "\\*$")
    set(count ${count_${suite}})
  endif()
  math(EXPR timeout "600 + 60 * (${count} - 1)")
  # A suite of minutes on a machine busy with other builds can take three
  # times as long as on a quiet one.
  if("${TARGET}.${suite}" IN_LIST SLOW AND timeout LESS 1800)
    set(timeout 1800)
  endif()
  string(APPEND content
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " COST ${cost} TIMEOUT ${timeout}")
  if(ENVIRONMENT)
    string(APPEND content " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  endif()
  set(labels "")
  if("${TARGET}.${suite}" IN_LIST SINGLE_THREAD OR "${TARGET}.${filter}" IN_LIST SINGLE_THREAD)
    list(APPEND labels single_thread)
  endif()
  if("${TARGET}.${suite}" IN_LIST TSAN_REPEAT OR "${TARGET}.${filter}" IN_LIST TSAN_REPEAT)
    list(APPEND labels tsan_repeat)
  endif()
  if(labels)
    string(APPEND content " LABELS [==[${labels}]==]")
  endif()
  string(APPEND content ")\n")
endmacro()
if(SINGLE_THREAD_PROGRAM)
  foreach(suite IN LISTS suites)
    if(NOT "${TARGET}.${suite}" IN_LIST SINGLE_THREAD)
      foreach(test IN LISTS tests_${suite})
        if(NOT "${TARGET}.${suite}.${test}" IN_LIST SINGLE_THREAD)
          message(FATAL_ERROR "${TARGET} is in WF_SINGLE_THREAD_PROGRAMS (tests/CMakeLists.txt), which the "
                  "thread-checking build does not build, but ${suite}.${test} is not listed as starting no "
                  "thread: take ${TARGET} off that list, or list the suite in tests/single_thread_tests.txt")
        endif()
      endforeach()
    endif()
  endforeach()
endif()
foreach(suite IN LISTS suites)
  if("${TARGET}.${suite}" IN_LIST SEPARATE)
    # The tests of a suite of minutes each start among the first.
    set(cost 1)
    if("${TARGET}.${suite}" IN_LIST SLOW)
      set(cost 1000)
    endif()
    foreach(test IN LISTS tests_${suite})
      add_listed("${TARGET}.${suite}.${test}" "${suite}.${test}" ${cost})
    endforeach()
  else()
    set(cost ${count_${suite}})
    if("${TARGET}.${suite}" IN_LIST SLOW)
      set(cost 1000)
    endif()
    add_listed("${TARGET}.${suite}" "${suite}.*" ${cost})
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${content}")
