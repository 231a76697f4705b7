# The front end: a frame with the whole menu tree open, the flow and the
# screen controller against the menus' update and draw.
wf_benchmark(frontend_bench ${CMAKE_CURRENT_LIST_DIR}/FrontEndBench.cpp Game)
