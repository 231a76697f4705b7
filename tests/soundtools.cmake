# sndbank's and cuebank's output read back field by field and through the cue
# engine; their bad input refused with nothing written.
if(TARGET sndbank AND TARGET cuebank)
  add_executable(SoundToolTests ${CMAKE_CURRENT_LIST_DIR}/tools/sound/SoundToolTests.cpp)
  target_include_directories(SoundToolTests PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(SoundToolTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(SoundToolTests PRIVATE Platform GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(SoundToolTests PRIVATE WF_SNDBANK="$<TARGET_FILE:sndbank>"
                             WF_CUEBANK="$<TARGET_FILE:cuebank>")
  add_dependencies(SoundToolTests sndbank cuebank)
  wf_add_gtest_suites(SoundToolTests)
endif()
