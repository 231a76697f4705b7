# Model impostors on headless GL at 1280 x 720: 200 golfers shown through their
# impostors against the same frame drawing the models.
wf_benchmark(impostor_bench ${CMAKE_CURRENT_LIST_DIR}/ImpostorBench.cpp PXLib)
add_dependencies(impostor_bench demo_data)
