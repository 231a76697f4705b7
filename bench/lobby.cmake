# The online lobby's host lobby: its frame against the menu frame with the
# screen closed.
wf_benchmark(lobby_bench ${CMAKE_CURRENT_LIST_DIR}/LobbyBench.cpp Game)
