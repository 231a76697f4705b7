# Golf core data: the drag tables, the surface table and the demo course.
set(_core_data ${WF_DATA_DIR}/Data)
file(MAKE_DIRECTORY ${_core_data})
add_custom_command(OUTPUT ${_core_data}/Drag.dat
  COMMAND dragtable ${_core_data}/Drag.dat
  DEPENDS dragtable
  COMMENT "Drag and lift tables")
add_custom_command(OUTPUT ${_core_data}/Surfaces_dry.xml
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/Data/Surfaces_dry.xml ${_core_data}/Surfaces_dry.xml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Data/Surfaces_dry.xml)
list(APPEND WF_DATA_OUTPUTS ${_core_data}/Drag.dat ${_core_data}/Surfaces_dry.xml)

# The trees a course places come from the demo tree files (trees.cmake).
file(GLOB _tree_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Trees/*.tree)
set(_tree_files "")
foreach(_src ${_tree_sources})
  get_filename_component(_tree ${_src} NAME_WE)
  list(APPEND _tree_files ${WF_DATA_DIR}/Arbor/Trees/${_tree}.atr)
endforeach()
foreach(_course brookmoor)
  set(_out ${WF_DATA_DIR}/Courses/${_course})
  file(MAKE_DIRECTORY ${_out})
  add_custom_command(OUTPUT ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml
                            ${_out}/${_course}_placements.dat
    COMMAND coursemesh ${CMAKE_CURRENT_SOURCE_DIR}/Courses/${_course}/${_course}.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/Data/Surfaces_dry.xml ${_out} ${WF_DATA_DIR}/Arbor/Trees
    DEPENDS coursemesh ${CMAKE_CURRENT_SOURCE_DIR}/Courses/${_course}/${_course}.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/Data/Surfaces_dry.xml ${_tree_files}
    COMMENT "Course ${_course}: collision mesh, description and placements")
  list(APPEND WF_DATA_OUTPUTS ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml
                              ${_out}/${_course}_placements.dat)
endforeach()

# The club database: authored clubs and behaviour groups with their calibrated
# values and head speed tables (written by the clubtable tool).
add_custom_command(OUTPUT ${_core_data}/clubs.xml
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/Data/clubs.xml ${_core_data}/clubs.xml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Data/clubs.xml)
list(APPEND WF_DATA_OUTPUTS ${_core_data}/clubs.xml)

# The power-bar speeds of the swing meters: a time and an animation speed per
# club group and shot type, for the pad swings and the three-click swing.
add_custom_command(OUTPUT ${_core_data}/Powerbar_speeds.xml
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/Data/Powerbar_speeds.xml ${_core_data}/Powerbar_speeds.xml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Data/Powerbar_speeds.xml)
list(APPEND WF_DATA_OUTPUTS ${_core_data}/Powerbar_speeds.xml)
