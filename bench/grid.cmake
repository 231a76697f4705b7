# The slope grid's aiming frames against a plain loop of the same ground
# queries and line pieces.
wf_benchmark(grid_bench ${CMAKE_CURRENT_SOURCE_DIR}/GridBench.cpp Shared)
