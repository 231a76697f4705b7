# holedata: the hole data file's text form in both byte orders, through the tool.
if(TARGET holedata)
  add_executable(HoleDataToolTests ${CMAKE_CURRENT_LIST_DIR}/tools/holedata/HoleDataToolTests.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/common/SanitizerDefaults.cpp)
  target_include_directories(HoleDataToolTests PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(HoleDataToolTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(HoleDataToolTests PRIVATE HoleDataText ToolsCommon GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(HoleDataToolTests PRIVATE WF_HOLEDATA="$<TARGET_FILE:holedata>"
                             WF_HOLEDATA_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/holedata"
                             WF_TEST_OUT="${CMAKE_CURRENT_BINARY_DIR}/holedata_out")
  add_dependencies(HoleDataToolTests holedata)
  wf_add_gtest_suites(HoleDataToolTests)
endif()
