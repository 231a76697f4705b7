# The player-slot screen: its frame with four slots against the menu frame
# with the screen closed.
wf_benchmark(playerslots_bench ${CMAKE_CURRENT_LIST_DIR}/PlayerSlotsBench.cpp Game)
