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

foreach(_course brookmoor)
  set(_out ${WF_DATA_DIR}/Courses/${_course})
  file(MAKE_DIRECTORY ${_out})
  add_custom_command(OUTPUT ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml
    COMMAND coursemesh ${CMAKE_CURRENT_SOURCE_DIR}/Courses/${_course}/${_course}.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/Data/Surfaces_dry.xml ${_out}
    DEPENDS coursemesh ${CMAKE_CURRENT_SOURCE_DIR}/Courses/${_course}/${_course}.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/Data/Surfaces_dry.xml
    COMMENT "Course ${_course}: collision mesh and description")
  list(APPEND WF_DATA_OUTPUTS ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml)
endforeach()

# The club database: authored clubs and behaviour groups with their calibrated
# values and head speed tables (written by the clubtable tool).
add_custom_command(OUTPUT ${_core_data}/clubs.xml
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/Data/clubs.xml ${_core_data}/clubs.xml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Data/clubs.xml)
list(APPEND WF_DATA_OUTPUTS ${_core_data}/clubs.xml)
