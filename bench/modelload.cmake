# The golfer's model file loaded to ready against parsing its glTF source.
if(TARGET modeltool AND TARGET modelgen)
  find_package(TinyGLTF REQUIRED)
  wf_benchmark(modelload_bench ${CMAKE_CURRENT_LIST_DIR}/ModelLoadBench.cpp PXLib TinyGLTF::TinyGLTF)
  target_include_directories(modelload_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/models)
  target_compile_definitions(modelload_bench PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data"
                                                     WF_MODEL_SOURCES_DIR="${CMAKE_BINARY_DIR}/data-src/models")
  add_dependencies(modelload_bench demo_data)
endif()
