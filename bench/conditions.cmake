# Condition texts evaluated against the scan of the same texts alone.
wf_benchmark(condition_bench ${CMAKE_CURRENT_SOURCE_DIR}/ConditionBench.cpp Shared)
