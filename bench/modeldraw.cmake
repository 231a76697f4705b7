# CPU per model draw (cull, submission, bins flush) of the golfer and the ball
# on the null device, against replaying the same device calls alone.
if(TARGET modeltool AND TARGET modelgen)
  find_package(TinyGLTF REQUIRED)
  wf_benchmark(modeldraw_bench ${CMAKE_CURRENT_LIST_DIR}/ModelDrawBench.cpp PXLib TinyGLTF::TinyGLTF)
  target_include_directories(modeldraw_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/models)
  target_compile_definitions(modeldraw_bench PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data"
                                                     WF_MODEL_SOURCES_DIR="${CMAKE_BINARY_DIR}/data-src/models")
  add_dependencies(modeldraw_bench demo_data)
endif()
