# Input data: the pad descriptions and the game cursor's bitmap asset.
add_custom_command(OUTPUT ${WF_DATA_DIR}/InputDevices.txt
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/InputDevices.txt ${WF_DATA_DIR}/InputDevices.txt
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/InputDevices.txt)
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/InputDevices.txt)

set(_cursor_pictures ${CMAKE_BINARY_DIR}/pictures/cursor)
file(MAKE_DIRECTORY ${_cursor_pictures} ${WF_DATA_DIR}/gui/cursor)
add_custom_command(OUTPUT ${_cursor_pictures}/cursor.png
  COMMAND wf_mkpicture ${_cursor_pictures}/cursor.png cursor
  DEPENDS wf_mkpicture
  COMMENT "Picture cursor.png")
add_custom_command(OUTPUT ${WF_DATA_DIR}/gui/cursor/cursor.ast
  COMMAND bitmaptool -I ${_cursor_pictures} ${WF_DATA_DIR}/gui/cursor/cursor.ast ${CMAKE_CURRENT_SOURCE_DIR}/gui/cursor/cursor.bmap
  DEPENDS bitmaptool ${_cursor_pictures}/cursor.png ${CMAKE_CURRENT_SOURCE_DIR}/gui/cursor/cursor.bmap
  COMMENT "Bitmap asset gui/cursor/cursor")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/gui/cursor/cursor.ast)
