wf_benchmark(bench_trees ${CMAKE_CURRENT_SOURCE_DIR}/trees_bench.cpp Arbor)
target_compile_definitions(bench_trees PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
