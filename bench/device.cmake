# The 3D device layer: CPU cost per draw through the null, recording and GL back ends.
wf_benchmark(DeviceBench ${CMAKE_CURRENT_LIST_DIR}/DeviceBench.cpp Platform)
