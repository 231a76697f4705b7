# The game databases (courses, golfers, challenges, appearance) and the
# content list with the course file it adds, copied into the data folder.
set(_gamedb_out ${WF_DATA_DIR}/Data)
file(MAKE_DIRECTORY ${_gamedb_out})
foreach(_db courses.xml golfers.xml challenges.xml appearance.xml AvailableDLC.xml dlc_courses.xml)
  add_custom_command(OUTPUT ${_gamedb_out}/${_db}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/Data/${_db} ${_gamedb_out}/${_db}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Data/${_db})
  list(APPEND WF_DATA_OUTPUTS ${_gamedb_out}/${_db})
endforeach()
