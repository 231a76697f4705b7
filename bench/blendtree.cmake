# A menu blend queue of 8 children per update over the golfer's animations.
wf_benchmark(blendtree_bench ${CMAKE_CURRENT_SOURCE_DIR}/BlendTreeBench.cpp PXLib)
target_compile_definitions(blendtree_bench PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
add_dependencies(blendtree_bench demo_data)

# The golfer's state graph mid-swing for one and four golfers.
wf_benchmark(stategraph_bench ${CMAKE_CURRENT_SOURCE_DIR}/StateGraphBench.cpp PXLib)
target_compile_definitions(stategraph_bench PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
add_dependencies(stategraph_bench demo_data)
