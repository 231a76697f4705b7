# Engine heap against the C runtime's malloc, and against mimalloc where it
# is installed, on the same allocation trace.
wf_benchmark(HeapBench ${CMAKE_CURRENT_LIST_DIR}/HeapBench.cpp PXLib)
find_library(WF_MIMALLOC mimalloc)
if(WF_MIMALLOC)
  target_link_libraries(HeapBench PRIVATE ${WF_MIMALLOC})
  target_compile_definitions(HeapBench PRIVATE WF_HAVE_MIMALLOC=1)
endif()
