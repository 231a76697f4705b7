# The shared layer's frame (update and render) on the null device with a
# course-sized world, against a plain loop doing the same culls, bin adds and
# flushes.
wf_benchmark(frame_bench ${CMAKE_CURRENT_LIST_DIR}/FrameBench.cpp Shared)
