# The developer lists: a 5,000-asset group page against std::stable_sort,
# and a 5,000-item list frame on the null device.
wf_benchmark(devmenu_bench ${CMAKE_CURRENT_SOURCE_DIR}/DevMenuBench.cpp PXLib)
