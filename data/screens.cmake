# Menu screen documents, copied as they are.
file(GLOB _screen_docs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Screens/*.xml)
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Screens)
foreach(_doc ${_screen_docs})
  get_filename_component(_doc_name ${_doc} NAME)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/Screens/${_doc_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_doc} ${WF_DATA_DIR}/Screens/${_doc_name}
    DEPENDS ${_doc})
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Screens/${_doc_name})
endforeach()
