# bitmaptool's output read back field by field; PNG fixtures through libpng,
# DXT blocks decoded with libsquish.
if(TARGET bitmaptool)
  find_package(PNG REQUIRED)
  add_executable(BitmapToolTests ${CMAKE_CURRENT_LIST_DIR}/tools/bitmaptool/BitmapToolTests.cpp)
  target_include_directories(BitmapToolTests PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(BitmapToolTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(BitmapToolTests PRIVATE PXLib PNG::PNG Squish::Squish GTest::gtest GTest::gtest_main
                        Threads::Threads)
  target_compile_definitions(BitmapToolTests PRIVATE WF_BITMAPTOOL="$<TARGET_FILE:bitmaptool>")
  add_dependencies(BitmapToolTests bitmaptool)
  wf_add_gtest_suites(BitmapToolTests)
endif()
