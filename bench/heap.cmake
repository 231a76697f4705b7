# Engine heap against the C runtime's malloc on the same allocation trace.
wf_benchmark(HeapBench ${CMAKE_CURRENT_LIST_DIR}/HeapBench.cpp PXLib)
