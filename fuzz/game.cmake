# The game's fixed records: rules, player and shot records. The seeds are
# the three default images and one record of each with every field set.
wf_fuzzer(fuzz_game_records ${CMAKE_CURRENT_SOURCE_DIR}/GameRecordsFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/game_records Game)
