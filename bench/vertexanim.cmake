# Morph blending through the copy tables against a plain weighted-sum loop.
wf_benchmark(vertex_animation_bench ${CMAKE_CURRENT_SOURCE_DIR}/VertexAnimationBench.cpp PXLib ToolsCommon)
