# The engine PNG reader against libpng on the same images.
find_package(PNG REQUIRED)
wf_benchmark(bench_png ${CMAKE_CURRENT_LIST_DIR}/bitmap/PngBench.cpp PXLib PNG::PNG)
target_compile_definitions(bench_png PRIVATE WF_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
