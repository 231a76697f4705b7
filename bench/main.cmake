# The game's start: process start to the first presented frame, and CPU time
# per frame of the empty frame loop and of a round on the null device, each
# also while debughost records it.
wf_benchmark(MainBench ${CMAKE_CURRENT_LIST_DIR}/MainBench.cpp Kestrin)
target_compile_definitions(MainBench PRIVATE WF_GAME_EXE="$<TARGET_FILE:wrenfield>"
                                              WF_DEBUGHOST_EXE="$<TARGET_FILE:debughost>"
                                              WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
add_dependencies(MainBench wrenfield debughost demo_data)

# From the course selection's continue to the first frame of play on
# brookmoor, against the course load alone in the same run.
wf_benchmark(RoundStartBench ${CMAKE_CURRENT_LIST_DIR}/RoundStartBench.cpp Kestrin)
target_compile_definitions(RoundStartBench PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
