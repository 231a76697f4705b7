# The tree effect and its include, copied into the data folder's Arbor/Shaders/.
file(GLOB _arbor_shader_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Arbor/Shaders/*.fx
     ${CMAKE_CURRENT_SOURCE_DIR}/Arbor/Shaders/*.fxh)
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Arbor/Shaders)
foreach(_src ${_arbor_shader_sources})
  get_filename_component(_name ${_src} NAME)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/Arbor/Shaders/${_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_src} ${WF_DATA_DIR}/Arbor/Shaders/${_name}
    DEPENDS ${_src})
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Arbor/Shaders/${_name})
endforeach()
