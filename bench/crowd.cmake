# The crowd's frame for 1,536 members (the step, and with the spectators loaded
# on the null device the draw submission) against a plain loop of the same writes.
wf_benchmark(crowd_bench ${CMAKE_CURRENT_LIST_DIR}/CrowdBench.cpp Shared)
add_dependencies(crowd_bench demo_data)
