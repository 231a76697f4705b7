# Fitting the sun's two shadow maps to a tee shot's view (goal: 50 us a map).
wf_benchmark(shadowfit_bench ${CMAKE_CURRENT_LIST_DIR}/ShadowFitBench.cpp PXLib)
