# The game camera's screen window against the screen's camera and two
# projections made bare, and a shot camera's WatchBall work (turn and window).
wf_benchmark(camera_bench ${CMAKE_CURRENT_LIST_DIR}/CameraBench.cpp Game)
