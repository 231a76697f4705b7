# The engine's standard lights, "Orvane/Lights.ast", written by asttool.
add_custom_command(OUTPUT ${WF_DATA_DIR}/Orvane/Lights.ast
  COMMAND asttool build ${CMAKE_CURRENT_SOURCE_DIR}/Orvane/Lights.txt ${WF_DATA_DIR}/Orvane/Lights.ast
  DEPENDS asttool ${CMAKE_CURRENT_SOURCE_DIR}/Orvane/Lights.txt
  COMMENT "Standard lights Orvane/Lights.ast")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Orvane/Lights.ast)
# The model viewers' debug light values, read as they stand.
add_custom_command(OUTPUT ${WF_DATA_DIR}/lights.txt
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/lights.txt ${WF_DATA_DIR}/lights.txt
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/lights.txt)
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/lights.txt)
