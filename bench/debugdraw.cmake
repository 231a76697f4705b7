# The overlay pen's lines against the 2D layer's lines drawn directly.
wf_benchmark(debugdraw_bench ${CMAKE_CURRENT_SOURCE_DIR}/DebugDrawBench.cpp Shared)
