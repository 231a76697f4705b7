# The game's start: process start to the first presented frame, and CPU time
# per frame of the empty frame loop on the null device.
wf_benchmark(MainBench ${CMAKE_CURRENT_LIST_DIR}/MainBench.cpp Kestrin)
target_compile_definitions(MainBench PRIVATE WF_GAME_EXE="$<TARGET_FILE:wrenfield>")
add_dependencies(MainBench wrenfield)
