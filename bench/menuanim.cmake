# Menu animations: keyframe evaluation against copies of the draw frame, and a
# frame of animated buttons.
wf_benchmark(menuanim_bench ${CMAKE_CURRENT_LIST_DIR}/MenuAnimBench.cpp PXLib)
