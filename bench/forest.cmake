# The forest layer: loading, computing and setting up the five demo trees
# into the shared buffers against loading and computing them alone, and an
# effect's CommitChanges after one changed float4 against a plain register
# write, and a forest frame of 10,000 seeded trees without vertex shaders
# against the same frame through the tree effect (null device).
wf_benchmark(bench_forest ${CMAKE_CURRENT_SOURCE_DIR}/ForestBench.cpp Arbor)
