# A golfer's pose per frame at the ball, posture passes included, against
# sampling and building the same matrices alone.
wf_benchmark(golfer_pose_bench ${CMAKE_CURRENT_LIST_DIR}/GolferPoseBench.cpp Game)
