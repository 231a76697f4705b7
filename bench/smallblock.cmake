# Small blocks against the C runtime's malloc, and the cost of the
# small-block test in the heap's mixed trace.
wf_benchmark(smallblock_bench ${CMAKE_CURRENT_LIST_DIR}/SmallBlockBench.cpp PXLib)
