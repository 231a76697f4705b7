# The three-hole form of brookmoor, kept for the tests that pin its figures:
# made by coursemesh from tests/Core/Courses/brookmoor.txt into
# build/testdata/Courses/brookmoor, which the test fixtures mount over the
# game's data folder.
if(TARGET coursemesh)
  set(_course brookmoor)
  set(_src ${CMAKE_CURRENT_LIST_DIR}/Core/Courses/${_course}.txt)
  set(_out ${CMAKE_BINARY_DIR}/testdata/Courses/${_course})
  set(_trees ${CMAKE_BINARY_DIR}/data/Arbor/Trees)
  add_custom_command(OUTPUT ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml
                            ${_out}/${_course}_holes.dat
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
    COMMAND coursemesh ${_src} ${CMAKE_SOURCE_DIR}/data/Data/Surfaces_dry.xml ${_out} ${_trees}
    DEPENDS coursemesh ${_src} ${CMAKE_SOURCE_DIR}/data/Data/Surfaces_dry.xml demo_data
    COMMENT "Test course ${_course} (three holes)")
  add_custom_target(three_hole_test_course DEPENDS ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml)
  foreach(_suite CoreTests SharedTests GameTests CourseObstacleTests)
    if(TARGET ${_suite})
      add_dependencies(${_suite} three_hole_test_course)
    endif()
  endforeach()
endif()
