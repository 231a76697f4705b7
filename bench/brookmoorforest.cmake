# brookmoor's forest in one frame from hole 1's tee (two sun-shadow maps, the
# water reflection and the main view) on the engine's null screen; goal: at
# most 10 % of a 60 Hz frame.
if(TARGET modeltool AND TARGET modelgen)
  find_package(TinyGLTF REQUIRED)
  wf_benchmark(brookmoor_forest_bench ${CMAKE_CURRENT_LIST_DIR}/BrookmoorForestBench.cpp Shared TinyGLTF::TinyGLTF)
  target_include_directories(brookmoor_forest_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/models)
  target_compile_definitions(brookmoor_forest_bench PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data"
                                                            WF_MODEL_SOURCES_DIR="${CMAKE_BINARY_DIR}/data-src/models")
  add_dependencies(brookmoor_forest_bench demo_data)
endif()
