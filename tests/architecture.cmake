# The include-layering check: reads the source tree and docs/ARCHITECTURE.md at
# run time, links nothing of the engine.
add_executable(ArchitectureTests
  ${CMAKE_CURRENT_LIST_DIR}/Architecture/ArchitectureTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Architecture/IncludeGraph.cpp)
target_include_directories(ArchitectureTests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(ArchitectureTests PRIVATE ${WF_WARNINGS})
target_link_libraries(ArchitectureTests PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(ArchitectureTests PRIVATE WF_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
wf_add_gtest_suites(ArchitectureTests)
