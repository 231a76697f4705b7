# brookmoor's trees and objects filled into the golf core's grids from the
# course's placement list, and shots on the course that meet them.
if(TARGET Shared AND TARGET modeltool AND TARGET modelgen)
  find_package(TinyGLTF REQUIRED)
  add_executable(CourseObstacleTests ${CMAKE_CURRENT_LIST_DIR}/course/CourseObstacleTests.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/common/SanitizerDefaults.cpp)
  target_include_directories(CourseObstacleTests PRIVATE ${WF_INCLUDE_ROOTS} ${CMAKE_CURRENT_LIST_DIR}
                                                         ${CMAKE_CURRENT_LIST_DIR}/models)
  target_compile_options(CourseObstacleTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(CourseObstacleTests PRIVATE Shared TinyGLTF::TinyGLTF GTest::gtest GTest::gtest_main
                                                    Threads::Threads)
  target_compile_definitions(CourseObstacleTests PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data"
                                                         WF_MODEL_SOURCES_DIR="${CMAKE_BINARY_DIR}/data-src/models")
  add_dependencies(CourseObstacleTests demo_data)
  gtest_discover_tests(CourseObstacleTests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endif()
