wf_benchmark(bench_trees ${CMAKE_CURRENT_SOURCE_DIR}/trees_bench.cpp Arbor)
