# Command round trips on the loopback transport against a plain TCP echo.
wf_benchmark(comm_bench ${CMAKE_CURRENT_SOURCE_DIR}/CommBench.cpp PXLib)
