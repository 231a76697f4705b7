# Input: one frame's input work with sixteen ports, against the frame budget.
wf_benchmark(input_bench ${CMAKE_CURRENT_LIST_DIR}/InputBench.cpp Game)
