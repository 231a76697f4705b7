# modeltool's asset files read back field by field.
if(TARGET modeltool AND TARGET modelgen)
  add_executable(ModelToolTests ${CMAKE_CURRENT_LIST_DIR}/tools/modeltool/ModelToolTests.cpp)
  target_include_directories(ModelToolTests PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(ModelToolTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(ModelToolTests PRIVATE ModelToolLib GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(ModelToolTests PRIVATE WF_MODELTOOL="$<TARGET_FILE:modeltool>"
                                                    WF_MODELGEN="$<TARGET_FILE:modelgen>"
                                                    WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
  add_dependencies(ModelToolTests modeltool modelgen)
  wf_add_gtest_suites(ModelToolTests)
endif()
# modeltool's animation mode: lists and trees read back key by key.
if(TARGET modeltool AND TARGET modelgen)
  add_executable(AnimToolTests ${CMAKE_CURRENT_LIST_DIR}/tools/modeltool/AnimToolTests.cpp)
  target_include_directories(AnimToolTests PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(AnimToolTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(AnimToolTests PRIVATE ModelToolLib GTest::gtest GTest::gtest_main)
  target_compile_definitions(AnimToolTests PRIVATE WF_MODELTOOL="$<TARGET_FILE:modeltool>"
                                                   WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
  add_dependencies(AnimToolTests modeltool modelgen)
  wf_add_gtest_suites(AnimToolTests)
endif()
