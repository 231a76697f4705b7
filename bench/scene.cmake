# A frame of golf: the game loop on brookmoor hole 1 (fly-by and tee views)
# on the null device and the headless OpenGL device, with memory figures.
wf_benchmark(scene_bench ${CMAKE_CURRENT_LIST_DIR}/SceneBench.cpp Kestrin)
add_dependencies(scene_bench demo_data)
