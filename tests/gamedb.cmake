# gamedb's databases through the game's loaders and its refusals; savetool's
# fuzz seeds through the save reader.
if(TARGET gamedb AND TARGET savetool)
  add_executable(GameDataToolTests ${CMAKE_CURRENT_LIST_DIR}/tools/gamedb/GameDataToolTests.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/common/SanitizerDefaults.cpp)
  target_include_directories(GameDataToolTests PRIVATE ${WF_INCLUDE_ROOTS})
  target_compile_options(GameDataToolTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(GameDataToolTests PRIVATE Game GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(GameDataToolTests PRIVATE WF_GAMEDB="$<TARGET_FILE:gamedb>"
                             WF_SAVETOOL="$<TARGET_FILE:savetool>"
                             WF_SAVE_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/save_game")
  add_dependencies(GameDataToolTests gamedb savetool)
  wf_add_gtest_suites(GameDataToolTests)
endif()
