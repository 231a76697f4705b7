# Golfers on brookmoor: a frame of four golfers with one ball in flight
# against that ball's own update, and a scripted hole at 1/60 s frames.
wf_benchmark(golfer_bench ${CMAKE_CURRENT_LIST_DIR}/GolferBench.cpp Game)
