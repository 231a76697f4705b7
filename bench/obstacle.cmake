# Ball sweeps through the tree and object grids of a course of 2,000 trees
# and 300 objects against the same tests over every instance, and the cell
# walk along a segment.
wf_benchmark(obstacle_bench ${CMAKE_CURRENT_SOURCE_DIR}/ObstacleBench.cpp Core)
target_include_directories(obstacle_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
