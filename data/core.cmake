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

# The trees a course places: its environment's tree list
# ("environments/<env>/Arbors/ArborList.txt") and the demo trees it names
# (trees.cmake), copied beside it.
set(_arbors ${WF_DATA_DIR}/environments/brookmoor/Arbors)
file(MAKE_DIRECTORY ${_arbors})
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/environments/brookmoor/Arbors/ArborList.txt _tree_names)
set(_tree_files "")
foreach(_text ArborList.txt ArborWind.ini)
  add_custom_command(OUTPUT ${_arbors}/${_text}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/environments/brookmoor/Arbors/${_text}
            ${_arbors}/${_text}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/environments/brookmoor/Arbors/${_text})
  list(APPEND _tree_files ${_arbors}/${_text})
endforeach()
foreach(_tree ${_tree_names})
  add_custom_command(OUTPUT ${_arbors}/${_tree}.atr
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WF_DATA_DIR}/Arbor/Trees/${_tree}.atr ${_arbors}/${_tree}.atr
    DEPENDS ${WF_DATA_DIR}/Arbor/Trees/${_tree}.atr)
  list(APPEND _tree_files ${_arbors}/${_tree}.atr)
endforeach()
list(APPEND WF_DATA_OUTPUTS ${_tree_files})
# The course builder writes the collision mesh, description and hole data,
# and the drawn ground as glTF models (build/data-src/courses),
# which modeltool turns into "<course>_models.ast" with material names only
# (the course's materials are made at run time), and its lofts into
# "<course>_loft_models.ast" with their own materials.
foreach(_course brookmoor)
  set(_out ${WF_DATA_DIR}/Courses/${_course})
  set(_ground ${CMAKE_BINARY_DIR}/data-src/courses/${_course})
  file(MAKE_DIRECTORY ${_out})
  add_custom_command(OUTPUT ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml
                            ${_out}/${_course}_holes.dat ${_ground}/models.txt ${_ground}/lofts.txt
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_ground}
    COMMAND coursemesh ${CMAKE_CURRENT_SOURCE_DIR}/Courses/${_course}/${_course}.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/Data/Surfaces_dry.xml ${_out} ${_arbors} --ground ${_ground}
    DEPENDS coursemesh ${CMAKE_CURRENT_SOURCE_DIR}/Courses/${_course}/${_course}.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/Data/Surfaces_dry.xml ${_tree_files}
    COMMENT "Course ${_course}: collision mesh, description, hole data and drawn ground")
  add_custom_command(OUTPUT ${_out}/${_course}_models.ast
    COMMAND ${CMAKE_COMMAND} -DMODELTOOL=$<TARGET_FILE:modeltool> -DLIST=${_ground}/models.txt
            -DOUT=${_out}/${_course}_models.ast -P ${CMAKE_SOURCE_DIR}/tools/coursemesh/GroundModels.cmake
    DEPENDS modeltool ${_ground}/models.txt ${CMAKE_SOURCE_DIR}/tools/coursemesh/GroundModels.cmake
    COMMENT "Course ${_course}: drawn ground models")
  # The lofts along its bunkers and ponds, with their coloured materials.
  add_custom_command(OUTPUT ${_out}/${_course}_loft_models.ast
    COMMAND ${CMAKE_COMMAND} -DMODELTOOL=$<TARGET_FILE:modeltool> -DLIST=${_ground}/lofts.txt
            -DOUT=${_out}/${_course}_loft_models.ast -DMATERIALS=1 -P ${CMAKE_SOURCE_DIR}/tools/coursemesh/GroundModels.cmake
    DEPENDS modeltool ${_ground}/lofts.txt ${CMAKE_SOURCE_DIR}/tools/coursemesh/GroundModels.cmake
    COMMENT "Course ${_course}: loft models")
  list(APPEND WF_DATA_OUTPUTS ${_out}/${_course}_collision.col ${_out}/${_course}_info.xml
                              ${_out}/${_course}_holes.dat
                              ${_out}/${_course}_models.ast ${_out}/${_course}_loft_models.ast)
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
