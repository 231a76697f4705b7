# Golf core parsers: course collision meshes and the drag tables.
wf_fuzzer(fuzz_core_collision ${CMAKE_CURRENT_SOURCE_DIR}/CoreCollisionFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/core_collision Core)
wf_fuzzer(fuzz_core_dragtable ${CMAKE_CURRENT_SOURCE_DIR}/CoreDragTableFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/core_dragtable Core)
# The course description: holes, their points, camera posts and lights.
wf_fuzzer(fuzz_course_info ${CMAKE_CURRENT_SOURCE_DIR}/CourseInfoFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_course_info Core)
