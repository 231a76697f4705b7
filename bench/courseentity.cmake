# The course entity's load on the null device against reading its files,
# CheckBoundaries against a plain loop over the same curve samples, and the
# tree component's HideTreesNear over 5,000 placed trees (goal under 0.5 ms).
if(TARGET modeltool AND TARGET modelgen)
  find_package(TinyGLTF REQUIRED)
  wf_benchmark(course_entity_bench ${CMAKE_CURRENT_LIST_DIR}/CourseEntityBench.cpp Shared TinyGLTF::TinyGLTF)
  target_include_directories(course_entity_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/models)
  target_compile_definitions(course_entity_bench PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data"
                                                         WF_MODEL_SOURCES_DIR="${CMAKE_BINARY_DIR}/data-src/models")
  add_dependencies(course_entity_bench demo_data)
endif()
