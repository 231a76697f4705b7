# Nearest points on spline models against dense sampling of every segment.
wf_benchmark(spline_bench ${CMAKE_CURRENT_SOURCE_DIR}/SplineBench.cpp PXLib)
