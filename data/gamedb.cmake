# The game databases (courses, golfers, challenges, appearance) and the
# content list with the course file it adds, written by gamedb from their
# tables. A table whose records name another table's (a course's
# environment, a stage's course) is checked against that table too.
set(_gamedb_out ${WF_DATA_DIR}/Data)
file(MAKE_DIRECTORY ${_gamedb_out})
set(_gamedb_src ${CMAKE_CURRENT_SOURCE_DIR}/Data)
foreach(_db courses golfers challenges appearance AvailableDLC dlc_courses)
  set(_known "")
  if(_db STREQUAL "challenges" OR _db STREQUAL "dlc_courses")
    set(_known ${_gamedb_src}/courses.txt)
  endif()
  add_custom_command(OUTPUT ${_gamedb_out}/${_db}.xml
    COMMAND gamedb ${_gamedb_src}/${_db}.txt ${_gamedb_out}/${_db}.xml ${_known}
    DEPENDS gamedb ${_gamedb_src}/${_db}.txt ${_known}
    COMMENT "gamedb ${_db}.txt")
  list(APPEND WF_DATA_OUTPUTS ${_gamedb_out}/${_db}.xml)
endforeach()
