# Sampling golfer animations into display frames against a plain slerp/lerp
# loop, and four golfers' bone matrices per frame.
wf_benchmark(anim_bench ${CMAKE_CURRENT_SOURCE_DIR}/AnimBench.cpp PXLib ToolsCommon)
target_include_directories(anim_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
