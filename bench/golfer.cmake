# Golfers on brookmoor: a frame of four golfers with one ball in flight
# against that ball's own update, and a scripted hole at 1/60 s frames.
wf_benchmark(golfer_bench ${CMAKE_CURRENT_LIST_DIR}/GolferBench.cpp Game)
# Computer golfers' decisions (tee, approach, chip, putt; skills 0 and 1):
# thread CPU time per decision and flights, and the planner's flights per
# second against the same launches flown bare through tBall.
wf_benchmark(golfer_ai_bench ${CMAKE_CURRENT_LIST_DIR}/GolferAIBench.cpp Game)
