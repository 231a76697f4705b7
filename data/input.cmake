# Input data: the pad descriptions, and the gui's pictures (the game cursor's
# bitmap asset among them).
add_custom_command(OUTPUT ${WF_DATA_DIR}/InputDevices.txt
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/InputDevices.txt ${WF_DATA_DIR}/InputDevices.txt
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/InputDevices.txt)
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/InputDevices.txt)

# The gui's drawn pictures, each made by wf_mkpicture in a style and turned into
# the bitmap asset "gui/<folder>/<name>" by its description there: the game
# cursor, the "working" picture menus show while a golfer picture is drawn, and
# the controller mark under a player slot.
foreach(_gui_picture "cursor;cursor;cursor" "frontend;data_activity;activity" "frontend;pad_indicator;pad")
  list(GET _gui_picture 0 _folder)
  list(GET _gui_picture 1 _name)
  list(GET _gui_picture 2 _style)
  set(_pictures ${CMAKE_BINARY_DIR}/pictures/${_folder})
  file(MAKE_DIRECTORY ${_pictures} ${WF_DATA_DIR}/gui/${_folder})
  add_custom_command(OUTPUT ${_pictures}/${_name}.png
    COMMAND wf_mkpicture ${_pictures}/${_name}.png ${_style}
    DEPENDS wf_mkpicture
    COMMENT "Picture ${_name}.png")
  set(_bmap ${CMAKE_CURRENT_SOURCE_DIR}/gui/${_folder}/${_name}.bmap)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/gui/${_folder}/${_name}.ast
    COMMAND bitmaptool -I ${_pictures} ${WF_DATA_DIR}/gui/${_folder}/${_name}.ast ${_bmap}
    DEPENDS bitmaptool ${_pictures}/${_name}.png ${_bmap}
    COMMENT "Bitmap asset gui/${_folder}/${_name}")
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/gui/${_folder}/${_name}.ast)
endforeach()
