# The grass patch's updates against a plain loop of the same ground queries
# and vertex writes.
if(TARGET modeltool AND TARGET modelgen)
  find_package(TinyGLTF REQUIRED)
  wf_benchmark(grass_bench ${CMAKE_CURRENT_LIST_DIR}/GrassBench.cpp Shared TinyGLTF::TinyGLTF)
  target_include_directories(grass_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/models)
  target_compile_definitions(grass_bench PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data"
                                                 WF_MODEL_SOURCES_DIR="${CMAKE_BINARY_DIR}/data-src/models")
  add_dependencies(grass_bench demo_data)
endif()
