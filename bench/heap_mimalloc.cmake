# The engine heap against mimalloc on the heap's mixed trace.
find_library(WF_MIMALLOC mimalloc)
if(WF_MIMALLOC)
  wf_benchmark(heap_mimalloc_bench ${CMAKE_CURRENT_LIST_DIR}/HeapMimallocBench.cpp PXLib ${WF_MIMALLOC})
endif()
