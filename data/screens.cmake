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

# Every screen the root document loads is read through the game's loader; a
# style or animation used but never given, or a screen without a root
# control, stops the build.
set(_screens_checked ${CMAKE_CURRENT_BINARY_DIR}/screens.checked)
set(_screen_outputs "")
foreach(_doc ${_screen_docs})
  get_filename_component(_doc_name ${_doc} NAME)
  list(APPEND _screen_outputs ${WF_DATA_DIR}/Screens/${_doc_name})
endforeach()
add_custom_command(OUTPUT ${_screens_checked}
  COMMAND menucheck -q main
  COMMAND ${CMAKE_COMMAND} -E touch ${_screens_checked}
  WORKING_DIRECTORY ${WF_DATA_DIR}
  DEPENDS menucheck ${_screen_outputs}
  COMMENT "Checking the menu screens")
list(APPEND WF_DATA_OUTPUTS ${_screens_checked})
