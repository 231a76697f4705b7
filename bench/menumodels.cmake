# 3D model controls: a frame of a control's animation controller and nodes
# against the animation layer alone.
wf_benchmark(menumodels_bench ${CMAKE_CURRENT_LIST_DIR}/MenuModelsBench.cpp PXLib ToolsCommon)
target_include_directories(menumodels_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
