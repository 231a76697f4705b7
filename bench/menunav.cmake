# Menu navigation: a step through a 200-row scrolling list, and the input
# and navigation pass of eight slots.
wf_benchmark(menunav_bench ${CMAKE_CURRENT_LIST_DIR}/MenuNavBench.cpp PXLib)
