# graphtool: graph and node entries read back field by field, refusals, the
# dump's round trip and the built demo graphs.
if(TARGET graphtool)
  add_executable(GraphToolTests ${CMAKE_CURRENT_LIST_DIR}/tools/graphtool/GraphToolTests.cpp)
  target_include_directories(GraphToolTests PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(GraphToolTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(GraphToolTests PRIVATE GraphToolLib GTest::gtest GTest::gtest_main)
  target_compile_definitions(GraphToolTests PRIVATE WF_GRAPHTOOL="$<TARGET_FILE:graphtool>"
                                                    WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
  add_dependencies(GraphToolTests graphtool)
  wf_add_gtest_suites(GraphToolTests)
endif()
