# The file-layer tests build archives with the tools' shared writer, and the
# tool tests drive wadtool and pxcompress as the content pipeline does.
if(TARGET PXLibTests)
  target_link_libraries(PXLibTests PRIVATE ToolsCommon)
endif()

add_executable(FileToolTests ${CMAKE_CURRENT_LIST_DIR}/tools/FileToolTests.cpp)
target_include_directories(FileToolTests PRIVATE ${WF_INCLUDE_ROOTS})
target_compile_options(FileToolTests PRIVATE ${WF_WARNINGS})
target_link_libraries(FileToolTests PRIVATE PXLib GTest::gtest GTest::gtest_main Threads::Threads)
target_compile_definitions(FileToolTests PRIVATE
  WF_WADTOOL="$<TARGET_FILE:wadtool>"
  WF_PXCOMPRESS="$<TARGET_FILE:pxcompress>"
  WF_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(FileToolTests wadtool pxcompress)
wf_add_gtest_suites(FileToolTests)
