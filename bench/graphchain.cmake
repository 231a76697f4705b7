# A graph chaining thousands of direction nodes: graphtool's compile and the
# engine's load.
if(TARGET GraphToolLib)
  wf_benchmark(graphchain_bench ${CMAKE_CURRENT_SOURCE_DIR}/GraphChainBench.cpp PXLib GraphToolLib)
endif()
