# Run-time models: triangles per second of the vertex-cache ordering.
wf_benchmark(modelcreate_bench ${CMAKE_CURRENT_SOURCE_DIR}/ModelCreateBench.cpp PXLib)
target_include_directories(modelcreate_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
