# Demo materials, written by asttool from their description.
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Orvane)
add_custom_command(OUTPUT ${WF_DATA_DIR}/Orvane/Materials.ast
  COMMAND asttool build ${CMAKE_CURRENT_SOURCE_DIR}/Orvane/Materials.txt ${WF_DATA_DIR}/Orvane/Materials.ast
  DEPENDS asttool ${CMAKE_CURRENT_SOURCE_DIR}/Orvane/Materials.txt
  COMMENT "Demo materials")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Orvane/Materials.ast)
