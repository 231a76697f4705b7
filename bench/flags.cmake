# Eighteen flags' cloths through a 0.1 s frame against the play time it covers.
wf_benchmark(flag_bench ${CMAKE_CURRENT_SOURCE_DIR}/FlagClothBench.cpp Shared)
