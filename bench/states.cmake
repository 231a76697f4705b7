# The render-state machine: state blocks applied and flushed before each draw,
# against setting every state on the device directly.
wf_benchmark(StateMachineBench ${CMAKE_CURRENT_LIST_DIR}/StateMachineBench.cpp PXLib)
# The same frame on the headless GL device at 1280 x 720.
wf_benchmark(ScreenStateBlockGLBench ${CMAKE_CURRENT_LIST_DIR}/ScreenStateBlockGLBench.cpp PXLib)
