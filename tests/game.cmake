# The game tests' eighteen-hole course, made by coursemesh from its text
# source into build/testdata (beside, not inside, the game's data folder).
if(TARGET GameTests)
  set(_course links18)
  set(_src ${CMAKE_CURRENT_LIST_DIR}/Game/Courses/${_course}.txt)
  set(_out ${CMAKE_BINARY_DIR}/testdata/Courses/${_course})
  add_custom_command(OUTPUT ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
    COMMAND coursemesh ${_src} ${CMAKE_SOURCE_DIR}/data/Data/Surfaces_dry.xml ${_out}
    DEPENDS coursemesh ${_src} ${CMAKE_SOURCE_DIR}/data/Data/Surfaces_dry.xml
    COMMENT "Test course ${_course}: collision mesh and description")
  add_custom_target(game_test_course DEPENDS ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml)
  add_dependencies(GameTests game_test_course)
endif()
# The save tests also check files with savetool.
if(TARGET GameTests AND TARGET savetool)
  add_dependencies(GameTests savetool)
endif()
