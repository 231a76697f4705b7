# Swept-sphere queries against golfer- and flagstick-sized models (box trees
# against every feature in turn) and the edge-list build.
wf_benchmark(model_collision_bench ${CMAKE_CURRENT_SOURCE_DIR}/ModelCollisionBench.cpp PXLib)
target_include_directories(model_collision_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
