# Golf core: ball simulation on the demo course and collision-mesh queries.
wf_benchmark(core_bench ${CMAKE_CURRENT_SOURCE_DIR}/CoreBench.cpp Core)
