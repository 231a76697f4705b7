# Bitmap fonts rasterised by fonttool from the DejaVu fonts of the system
# (fonts-dejavu-core): the engine's default font, Sans regular and bold at
# five sizes for the menu font table and the HUD (22 and 34 for the
# front end's screens, drawn on a 1280-wide canvas), and a mono debug font.
set(WF_DEJAVU_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder of the DejaVu TrueType fonts")
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Orvane ${WF_DATA_DIR}/Fonts)
set(_fonts
  "Orvane/def_font DejaVuSans.ttf 14"
  "Fonts/Sans12 DejaVuSans.ttf 12"
  "Fonts/Sans16 DejaVuSans.ttf 16"
  "Fonts/Sans24 DejaVuSans.ttf 24"
  "Fonts/SansBold12 DejaVuSans-Bold.ttf 12"
  "Fonts/SansBold16 DejaVuSans-Bold.ttf 16"
  "Fonts/SansBold24 DejaVuSans-Bold.ttf 24"
  "Fonts/Sans22 DejaVuSans.ttf 22"
  "Fonts/SansBold22 DejaVuSans-Bold.ttf 22"
  "Fonts/Sans34 DejaVuSans.ttf 34"
  "Fonts/SansBold34 DejaVuSans-Bold.ttf 34"
  "Fonts/Mono12 DejaVuSansMono.ttf 12")
foreach(_row ${_fonts})
  separate_arguments(_f UNIX_COMMAND "${_row}")
  list(GET _f 0 _name)
  list(GET _f 1 _ttf)
  list(GET _f 2 _size)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/${_name}.fnt ${WF_DATA_DIR}/${_name}.ast
    COMMAND fonttool --bitmaptool $<TARGET_FILE:bitmaptool> ${WF_DEJAVU_DIR}/${_ttf} ${_size} ${WF_DATA_DIR}/${_name}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${WF_DATA_DIR}/${_name}.pages
    DEPENDS fonttool bitmaptool ${WF_DEJAVU_DIR}/${_ttf}
    COMMENT "Font ${_name}")
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/${_name}.fnt ${WF_DATA_DIR}/${_name}.ast)
endforeach()
