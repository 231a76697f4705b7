# Sort bins (sort and dispatch per item on the null device) and light selection.
wf_benchmark(binsort_bench ${CMAKE_CURRENT_LIST_DIR}/BinSortBench.cpp PXLib)
