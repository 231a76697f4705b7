# Engine decompressor against zlib inflate on the same inputs, and wad reads.
find_package(ZLIB REQUIRED)
wf_benchmark(bench_files ${CMAKE_CURRENT_LIST_DIR}/files/BenchFiles.cpp PXLib ToolsCommon ZLIB::ZLIB)
target_compile_definitions(bench_files PRIVATE
  WF_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}" WF_BENCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
