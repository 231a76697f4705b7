# The sun's two shadow maps for a tee view on the null device (fits, targets,
# casters, flushes) against the main view's submission of the same scene.
wf_benchmark(shadowframe_bench ${CMAKE_CURRENT_LIST_DIR}/ShadowFrameBench.cpp Shared)
