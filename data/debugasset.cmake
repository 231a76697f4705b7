# The developer menu's icons, "Orvane/DebugAsset.ast" (into "//Orvane/DebugAsset"):
# "Group", "Chunk", "AssetUnknown", one per asset type (named by its type code)
# and a few "<asset type>_<chunk type>" pairs for the chunk page. Each is a
# 16 x 16 picture of one colour that bitmaptool makes from its description.
#
# Entries: "<icon name> <RRGGBBAA>".
set(_wf_debug_icons
  "Group FFC83CFF"
  "Chunk 8C8CFFFF"
  "AssetUnknown 808080FF"
  "BMAP 3CC83CFF"
  "MTRL C83CC8FF"
  "MDL 3C8CFFFF"
  "SKEL DCDCDCFF"
  "LGHT FFFF78FF"
  "SHDR FF8C3CFF"
  "WLST 3CDCDCFF"
  "TEXT F0F0F0FF"
  "SGPH A0643CFF"
  "MLSC 6464C8FF"
  "MLST 9696C8FF"
  "MDL_MESH 2864C8FF"
  "MDL_DATA 5096FFFF"
  "BMAP_IMAG 28A028FF")
set(_wf_icon_folder ${CMAKE_BINARY_DIR}/pictures/debugasset)
file(MAKE_DIRECTORY ${_wf_icon_folder})
set(_wf_icon_descriptions "")
foreach(_entry ${_wf_debug_icons})
  separate_arguments(_args UNIX_COMMAND "${_entry}")
  list(GET _args 0 _name)
  list(GET _args 1 _colour)
  file(CONFIGURE OUTPUT ${_wf_icon_folder}/${_name}.bmap
    CONTENT "name ${_name}\nsize 16 16\nfill ${_colour}\nformat a8r8g8b8\nfilter None\nclamp 1 1\n" @ONLY)
  list(APPEND _wf_icon_descriptions ${_wf_icon_folder}/${_name}.bmap)
endforeach()
add_custom_command(OUTPUT ${WF_DATA_DIR}/Orvane/DebugAsset.ast
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Orvane
  COMMAND bitmaptool ${WF_DATA_DIR}/Orvane/DebugAsset.ast ${_wf_icon_descriptions}
  DEPENDS bitmaptool ${_wf_icon_descriptions}
  COMMENT "Developer menu icons Orvane/DebugAsset.ast")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Orvane/DebugAsset.ast)
