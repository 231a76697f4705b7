# The course builder on brookmoor and on the test copy of its three-hole form:
# every file it writes, its refusals, and the hole data through holedata.
if(TARGET coursemesh AND TARGET holedata)
  find_package(TinyGLTF REQUIRED)
  add_executable(CourseBuilderTests ${CMAKE_CURRENT_LIST_DIR}/tools/coursemesh/CourseBuilderTests.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/common/SanitizerDefaults.cpp)
  target_include_directories(CourseBuilderTests PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(CourseBuilderTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(CourseBuilderTests PRIVATE HoleDataText ToolsCommon Core TinyGLTF::TinyGLTF GTest::gtest
                        GTest::gtest_main Threads::Threads)
  target_compile_definitions(CourseBuilderTests PRIVATE WF_COURSEMESH="$<TARGET_FILE:coursemesh>"
                             WF_HOLEDATA="$<TARGET_FILE:holedata>"
                             WF_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             WF_ARBORS="${CMAKE_BINARY_DIR}/data/environments/brookmoor/Arbors"
                             WF_TEST_OUT="${CMAKE_CURRENT_BINARY_DIR}/coursemesh_out")
  add_dependencies(CourseBuilderTests coursemesh holedata demo_data)
  wf_add_gtest_suites(CourseBuilderTests)
endif()
