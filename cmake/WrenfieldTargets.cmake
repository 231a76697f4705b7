# Shared helpers for the project's targets.

# Compile options of the project's own code.
set(WF_WARNINGS -Wall -Wextra -Werror -Wno-multichar)

set(WF_SAN_COMPILE "")
set(WF_SAN_LINK "")
if(WF_SANITIZE STREQUAL "address")
  # Without the alignment and pointer-overflow checks, which cost a third of
  # this build's compile time: misaligned reads and wrapped pointer sums that
  # reach memory are caught as bad accesses, and the fuzz build (clang) keeps
  # the whole set on every file reader.
  set(WF_SAN_COMPILE -fsanitize=address,undefined -fno-sanitize=alignment,pointer-overflow
      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Linked at a fixed address: a position-independent test program of this
  # size spends half its start-up relocating itself, and each test case is a
  # process of its own.
  set(WF_SAN_LINK -fsanitize=address,undefined -no-pie)
  # GCC's size and bounds checks see the sanitizer's checked paths inlined
  # across a batch of test files and report memsets of impossible sizes that
  # no path reaches.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND WF_SAN_COMPILE -Wno-stringop-overflow -Wno-array-bounds)
  endif()
elseif(WF_SANITIZE STREQUAL "thread")
  set(WF_SAN_COMPILE -fsanitize=thread -fno-omit-frame-pointer)
  set(WF_SAN_LINK -fsanitize=thread)
endif()
if(WF_FUZZ)
  list(APPEND WF_SAN_COMPILE -fsanitize=fuzzer-no-link,address,undefined)
  list(APPEND WF_SAN_LINK -fsanitize=address,undefined)
endif()
add_compile_options(${WF_SAN_COMPILE})
add_link_options(${WF_SAN_LINK})
if(WF_HEAP_MALLOC)
  add_compile_definitions(WF_HEAP_MALLOC=1)
endif()

# Unity builds: the libraries and test suites compile their files in batches,
# so the headers a batch shares are parsed and their inline code generated
# once per batch instead of once per file (a third of the compile time). Names
# private to a file (anonymous namespace, static) must therefore differ
# between the files of a folder.
option(WF_UNITY "Compile libraries and test suites in batches of files" ON)
# The test suites' batches are larger: their code is compiled at a cheap level
# where parsing the shared headers is most of a batch's time.
set(WF_TEST_UNITY_BATCH 16 CACHE STRING "Files in one batch of a test suite")
function(wf_unity NAME)
  set(batch 8)
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  if(WF_UNITY)
    set_target_properties(${NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # In a batch every file is an included one, and GCC would then take a
    # class of a file that holds a file-private type for a header's.
    target_compile_options(${NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Include roots: the repository (for "Platform/...", "Core/..." style includes)
# and the engine's public headers.
set(WF_INCLUDE_ROOTS ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/PXLib/Include/Shared)

# wf_library(NAME DIR [DEPS ...] [EXCLUDE regex])
# One static library per top folder; every .cpp/.c under DIR is part of it.
function(wf_library NAME DIR)
  cmake_parse_arguments(A "" "EXCLUDE" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${DIR}/*.cpp ${DIR}/*.c)
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// ${NAME} has no sources yet.\nnamespace { [[maybe_unused]] int wf_empty_${NAME}; }\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${NAME} STATIC ${srcs})
  target_include_directories(${NAME} PUBLIC ${WF_INCLUDE_ROOTS})
  target_compile_options(${NAME} PRIVATE ${WF_WARNINGS})
  target_link_libraries(${NAME} PUBLIC ${A_DEPS})
  wf_unity(${NAME})
endfunction()

# wf_test_suite(NAME DIR DEPS...): one GoogleTest executable per library.
function(wf_test_suite NAME DIR)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  # The folders reach the tests through one file (tests/common/TestPaths.h):
  # every other test object is the same in any checkout.
  set(paths ${CMAKE_SOURCE_DIR}/tests/common/TestPaths.cpp)
  set_source_files_properties(${paths} PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON
    COMPILE_DEFINITIONS "WF_TEST_PATHS_BINARY_DIR=\"${CMAKE_BINARY_DIR}\";WF_TEST_PATHS_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
  add_executable(${NAME} ${srcs} ${CMAKE_SOURCE_DIR}/tests/common/SanitizerDefaults.cpp ${paths})
  target_include_directories(${NAME} PRIVATE ${WF_INCLUDE_ROOTS} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${NAME} PRIVATE ${WF_WARNINGS} -include ${CMAKE_SOURCE_DIR}/tests/common/TestPaths.h)
  target_link_libraries(${NAME} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  wf_unity(${NAME} ${WF_TEST_UNITY_BATCH})
  wf_add_gtest_suites(${NAME} ENVIRONMENT "WF_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# wf_add_gtest_suites(TARGET [ENVIRONMENT VAR=VALUE]): registers the GoogleTest
# program TARGET with CTest, one test per test suite named TARGET.Suite, each
# running that suite's tests in one process. The suites are listed when CTest
# starts, whenever the program (or this set-up) is newer than the last listing. Suites named
# in the global property WF_SEPARATE_TEST_SUITES (as TARGET.Suite) run each
# test in a process of its own; those in WF_SINGLE_THREAD_TEST_SUITES are
# labelled "single_thread", and the suites and tests in WF_TSAN_REPEAT_TESTS
# "tsan_repeat". A program named in WF_SINGLE_THREAD_PROGRAMS must have only
# "single_thread" suites; with WF_SKIP_SINGLE_THREAD_PROGRAMS it is not built
# by default and not registered.
function(wf_add_gtest_suites TARGET)
  get_property(single_programs GLOBAL PROPERTY WF_SINGLE_THREAD_PROGRAMS)
  set(single_program OFF)
  if("${TARGET}" IN_LIST single_programs)
    if(WF_SKIP_SINGLE_THREAD_PROGRAMS)
      set_target_properties(${TARGET} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    set(single_program ON)
  endif()
  get_property(separate GLOBAL PROPERTY WF_SEPARATE_TEST_SUITES)
  string(REPLACE ";" "," separate "${separate}")
  get_property(slow GLOBAL PROPERTY WF_SLOW_TEST_SUITES)
  string(REPLACE ";" "," slow "${slow}")
  get_property(single GLOBAL PROPERTY WF_SINGLE_THREAD_TEST_SUITES)
  string(REPLACE ";" "," single "${single}")
  get_property(repeat GLOBAL PROPERTY WF_TSAN_REPEAT_TESTS)
  string(REPLACE ";" "," repeat "${repeat}")
  cmake_parse_arguments(A "" "ENVIRONMENT" "" ${ARGN})
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(NOT EXISTS [==[${listing}]==] OR [==[$<TARGET_FILE:${TARGET}>]==] IS_NEWER_THAN [==[${listing}]==]
   OR [==[${include_file}]==] IS_NEWER_THAN [==[${listing}]==]
   OR [==[${CMAKE_SOURCE_DIR}/cmake/GTestSuiteList.cmake]==] IS_NEWER_THAN [==[${listing}]==])
  execute_process(COMMAND [==[${CMAKE_COMMAND}]==]
    [==[-DPROGRAM=$<TARGET_FILE:${TARGET}>]==] [==[-DTARGET=${TARGET}]==]
    [==[-DOUTPUT=${listing}]==] [==[-DWORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}]==]
    [==[-DENVIRONMENT=${A_ENVIRONMENT}]==] [==[-DSEPARATE=${separate}]==]
    [==[-DSLOW=${slow}]==] [==[-DSINGLE_THREAD=${single}]==] [==[-DTSAN_REPEAT=${repeat}]==]
    [==[-DSINGLE_THREAD_PROGRAM=${single_program}]==]
    -P [==[${CMAKE_SOURCE_DIR}/cmake/GTestSuiteList.cmake]==]
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR [==[listing the suites of ${TARGET} failed]==])
  endif()
endif()
include([==[${listing}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# wf_fuzzer(NAME SOURCE CORPUS_DIR DEPS...)
# In the fuzz preset a libFuzzer binary; otherwise a replay program that
# feeds every file of the corpus to the target, run as a test.
function(wf_fuzzer NAME SOURCE CORPUS)
  if(WF_FUZZ)
    add_executable(${NAME} ${SOURCE})
    target_include_directories(${NAME} PRIVATE ${WF_INCLUDE_ROOTS})
    target_link_libraries(${NAME} PRIVATE ${ARGN})
    target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
    # Listed in fuzzers.txt of the build folder for scripts/fuzz.sh.
    set_property(GLOBAL APPEND PROPERTY WF_FUZZERS "${NAME} $<TARGET_FILE:${NAME}> ${CORPUS}")
    # The fuzz preset builds only these (target "fuzzers") and what they link.
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${NAME})
  else()
    # Every target's replay is one entry of a single program (see
    # wf_fuzz_replays), so the engine is linked once for all of them.
    set_property(GLOBAL APPEND PROPERTY WF_REPLAY_NAMES ${NAME})
    set_property(GLOBAL APPEND PROPERTY WF_REPLAY_SOURCES ${SOURCE})
    set_property(GLOBAL APPEND PROPERTY WF_REPLAY_LIBS ${ARGN})
    if(WF_BUILD_TESTS)
      add_test(NAME fuzz_replay.${NAME} COMMAND fuzz_replay ${NAME} ${CORPUS})
      set_tests_properties(fuzz_replay.${NAME} PROPERTIES LABELS fuzz)
    endif()
  endif()
endfunction()

# wf_fuzz_replays(): after every wf_fuzzer() of a normal build, the program
# `fuzz_replay TARGET FOLDER...` that feeds every file under the folders to
# that target's entry point. Each target's source is included, its entry point
# renamed, by a generated batch file of a few targets (the headers they share
# are parsed once per batch; names private to a file must therefore differ
# between the targets' files), and a generated table maps the names to the
# entries.
function(wf_fuzz_replays)
  get_property(names GLOBAL PROPERTY WF_REPLAY_NAMES)
  if(WF_FUZZ OR NOT names)
    return()
  endif()
  get_property(sources GLOBAL PROPERTY WF_REPLAY_SOURCES)
  get_property(libs GLOBAL PROPERTY WF_REPLAY_LIBS)
  list(REMOVE_DUPLICATES libs)
  set(decls "")
  set(rows "")
  set(batches "")
  set(batch "")
  set(in_batch 0)
  set(index 0)
  foreach(n ${names})
    string(APPEND decls "extern \"C\" int WfFuzzReplay_${n}(const uint8_t* data, size_t size);\n")
    string(APPEND rows "    {\"${n}\", &WfFuzzReplay_${n}},\n")
    list(GET sources ${index} source)
    math(EXPR index "${index} + 1")
    string(APPEND batch "#define LLVMFuzzerTestOneInput WfFuzzReplay_${n}\n#include \"${source}\"\n"
                        "#undef LLVMFuzzerTestOneInput\n")
    math(EXPR in_batch "${in_batch} + 1")
    list(LENGTH names count)
    if(in_batch EQUAL WF_TEST_UNITY_BATCH OR index EQUAL count)
      list(LENGTH batches b)
      set(file ${CMAKE_BINARY_DIR}/fuzz/ReplayBatch${b}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT
           "// Generated by wf_fuzz_replays(): replay entries of fuzz targets.\n${batch}" @ONLY)
      list(APPEND batches ${file})
      set(batch "")
      set(in_batch 0)
    endif()
  endforeach()
  set(table ${CMAKE_BINARY_DIR}/fuzz/ReplayTargets.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT
"// Generated by wf_fuzz_replays(): the replay program's targets.
#include \"fuzz/ReplayTargets.h\"

${decls}
const WfReplayTarget kWfReplayTargets[] = {
${rows}};
const size_t kWfReplayTargetCount = sizeof kWfReplayTargets / sizeof kWfReplayTargets[0];
")
  add_executable(fuzz_replay ${batches} ${table} ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp
                 ${CMAKE_SOURCE_DIR}/tests/common/SanitizerDefaults.cpp)
  target_include_directories(fuzz_replay PRIVATE ${WF_INCLUDE_ROOTS})
  # A test program like the suites: it replays the seeds once.
  target_compile_options(fuzz_replay PRIVATE ${WF_WARNINGS} ${WF_TEST_OPTIMIZE}
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  target_link_libraries(fuzz_replay PRIVATE ${libs})
endfunction()

# wf_benchmark(NAME SOURCE DEPS...)
function(wf_benchmark NAME SOURCE)
  find_package(benchmark REQUIRED)
  add_executable(${NAME} ${SOURCE})
  target_include_directories(${NAME} PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(${NAME} PRIVATE ${WF_WARNINGS})
  target_link_libraries(${NAME} PRIVATE ${ARGN} benchmark::benchmark Threads::Threads)
  set_target_properties(${NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
