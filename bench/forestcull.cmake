# The forest's cull engine: one view per frame over 10,000 seeded trees along
# a camera path, against a brute-force evaluation of every tree (null device).
wf_benchmark(forest_cull_bench ${CMAKE_CURRENT_SOURCE_DIR}/ForestCullBench.cpp Arbor)
