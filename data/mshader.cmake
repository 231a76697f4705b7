# Effect files and the shared shader code, copied into the data folder's MShader/.
file(GLOB _mshader_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/MShader/*.sha
     ${CMAKE_CURRENT_SOURCE_DIR}/MShader/*.h)
file(MAKE_DIRECTORY ${WF_DATA_DIR}/MShader)
foreach(_src ${_mshader_sources})
  get_filename_component(_name ${_src} NAME)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/MShader/${_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_src} ${WF_DATA_DIR}/MShader/${_name}
    DEPENDS ${_src})
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/MShader/${_name})
endforeach()
