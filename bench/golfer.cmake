# Golfers on brookmoor: a frame of four golfers with one ball in flight
# against that ball's own update, a scripted hole at 1/60 s frames, and the
# round by a scripted human and a computer golfer (the game entity's share).
wf_benchmark(golfer_bench ${CMAKE_CURRENT_LIST_DIR}/GolferBench.cpp Game)
# Computer golfers' decisions (tee, approach, chip, putt; skills 0 and 1):
# thread CPU time per decision and flights, and the planner's flights per
# second against the same launches flown bare through tBall.
wf_benchmark(golfer_ai_bench ${CMAKE_CURRENT_LIST_DIR}/GolferAIBench.cpp Game)
# The shot shaper's Calculate frame (10 ball steps, the 1000-point ribbon, 20
# live pulses) against the 10 ball steps alone.
wf_benchmark(shot_shaper_bench ${CMAKE_CURRENT_LIST_DIR}/ShotShaperBench.cpp Game)
# The shot target's Refresh with its card and label (text unchanged) against
# the same Refresh hidden, on the null device.
wf_benchmark(shot_target_bench ${CMAKE_CURRENT_LIST_DIR}/ShotTargetBench.cpp Game)
