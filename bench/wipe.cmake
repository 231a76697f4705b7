# The demo 3D wipe: a frame of the wipe entity's update and draw on the null
# device against the plain screen fade's.
wf_benchmark(wipe_bench ${CMAKE_CURRENT_LIST_DIR}/WipeBench.cpp Game)
