# Render passes: drawing a pass of 5,000 render components, cached and
# rebuilt, against handing the same items to their functions directly.
wf_benchmark(renderpass_bench ${CMAKE_CURRENT_LIST_DIR}/RenderPassBench.cpp CoreGame)
