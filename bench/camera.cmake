# The game camera's screen window against the screen's camera and two
# projections made bare, a shot camera's WatchBall work (turn and window), and
# the TV camera's WatchBall frame against its collision queries made bare.
wf_benchmark(camera_bench ${CMAKE_CURRENT_LIST_DIR}/CameraBench.cpp Game)
