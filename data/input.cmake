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

# The menus' pictures, all in the asset file "gui/menu/menu" (the bitmaps
# "//gui/menu/<name>"): button faces in their state suffixes, a panel frame,
# the scroll-bar parts, tab ends, a slider segment and a tiled strip. Each is
# drawn by wf_mkpicture in the style "menu_<name>" and described by
# gui/menu/<name>.bmap (the frames' border cuts are there).
set(_menu_pictures button button_over button_clicked button_disabled button_checked frame
    scroll_top scroll_body scroll_bottom scroll_thumb tab_first tab_last slider_segment strip)
set(_menu_picture_dir ${CMAKE_BINARY_DIR}/pictures/menu)
file(MAKE_DIRECTORY ${_menu_picture_dir} ${WF_DATA_DIR}/gui/menu)
set(_menu_pngs)
set(_menu_bmaps)
foreach(_name ${_menu_pictures})
  add_custom_command(OUTPUT ${_menu_picture_dir}/${_name}.png
    COMMAND wf_mkpicture ${_menu_picture_dir}/${_name}.png menu_${_name}
    DEPENDS wf_mkpicture
    COMMENT "Picture ${_name}.png")
  list(APPEND _menu_pngs ${_menu_picture_dir}/${_name}.png)
  list(APPEND _menu_bmaps ${CMAKE_CURRENT_SOURCE_DIR}/gui/menu/${_name}.bmap)
endforeach()
add_custom_command(OUTPUT ${WF_DATA_DIR}/gui/menu/menu.ast
  COMMAND bitmaptool -I ${_menu_picture_dir} ${WF_DATA_DIR}/gui/menu/menu.ast ${_menu_bmaps}
  DEPENDS bitmaptool ${_menu_pngs} ${_menu_bmaps}
  COMMENT "Bitmap asset file gui/menu/menu")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/gui/menu/menu.ast)
