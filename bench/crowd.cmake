# The crowd's frame step for 1,536 members against a plain loop of the same writes.
wf_benchmark(crowd_bench ${CMAKE_CURRENT_LIST_DIR}/CrowdBench.cpp Shared)
