# Script (cmake -P): the drawn ground models a course build listed in LIST
# (one name a line, each "<name>.gltf" beside it) into the asset file OUT
# through MODELTOOL, naming the materials without writing them unless
# MATERIALS is set.
file(STRINGS ${LIST} _names)
get_filename_component(_dir ${LIST} DIRECTORY)
set(_inputs "")
foreach(_name ${_names})
  list(APPEND _inputs ${_dir}/${_name}.gltf)
endforeach()
set(_names --material-names)
if(MATERIALS)
  set(_names "")
endif()
execute_process(COMMAND ${MODELTOOL} build ${_inputs} ${OUT} ${_names} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "modeltool failed on the drawn ground of ${LIST}")
endif()
