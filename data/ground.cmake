# The course ground's demo textures, drawn at build time by texgen and packed
# by bitmaptool into the asset files the ground components load:
#   environments/brookmoor/surface_textures.ast  (into "//Environment")
#   environments/brookmoor/objects_textures.ast  (into "//CourseObjects")
#   Water/water_textures.ast                     (into "//Water")
#   Grass/Grass_Textures.ast                     (into "//Grass")
#   models/lofts_textures.ast                    (into "//Lofts")
#   Courses/brookmoor/brookmoor_<n>_textures.ast (the course's maps, light record n)
#
# wf_texgen_bitmaps(<asset file under the data folder> <entry>...): each entry
# "<bitmap name> [clamp] <texgen kind> <width> <height> <seed> [NAME=VALUE...]".
# Bitmaps tile (wrap) and carry box-filtered mips unless "clamp" follows the
# name.
function(wf_texgen_bitmaps file)
  get_filename_component(_stem ${file} NAME_WE)
  get_filename_component(_folder ${file} DIRECTORY)
  set(_pictures ${CMAKE_BINARY_DIR}/pictures/ground/${_folder}/${_stem})
  file(MAKE_DIRECTORY ${_pictures})
  set(_descriptions "")
  set(_pngs "")
  foreach(_entry ${ARGN})
    separate_arguments(_args UNIX_COMMAND "${_entry}")
    list(POP_FRONT _args _name)
    list(GET _args 0 _first)
    set(_clamp "clamp 0 0\nmips all\n")
    if(_first STREQUAL "clamp")
      list(POP_FRONT _args)
      set(_clamp "clamp 1 1\n")
    endif()
    list(SUBLIST _args 0 4 _head)
    list(SUBLIST _args 4 -1 _params)
    add_custom_command(OUTPUT ${_pictures}/${_name}.png
      COMMAND texgen ${_head} ${_pictures}/${_name}.png ${_params}
      DEPENDS texgen
      COMMENT "Ground texture ${_name}.png")
    file(CONFIGURE OUTPUT ${_pictures}/${_name}.bmap
      CONTENT "name ${_name}\nimage ${_name}.png\nformat a8r8g8b8\nfilter Bilinear\n${_clamp}" @ONLY)
    list(APPEND _descriptions ${_pictures}/${_name}.bmap)
    list(APPEND _pngs ${_pictures}/${_name}.png)
  endforeach()
  set(_out ${WF_DATA_DIR}/${file})
  get_filename_component(_dir ${_out} DIRECTORY)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND bitmaptool -I ${_pictures} ${_out} ${_descriptions}
    DEPENDS bitmaptool ${_pngs} ${_descriptions}
    COMMENT "Bitmap asset ${file}")
  set(WF_DATA_OUTPUTS ${WF_DATA_OUTPUTS} ${_out} PARENT_SCOPE)
endfunction()

# Every texture0 of the surface table, the blend layers, the detail and
# stripe textures and the grass tints. Detail textures sit around mid grey:
# the effects double them. The stripe textures are multipliers: a light band
# (white) and a dark one.
wf_texgen_bitmaps(environments/brookmoor/surface_textures.ast
  "tee_a noise 128 128 101 colour=5FAE45 spread=12"
  "fairway_a noise 128 128 102 colour=58A63E spread=10"
  "fringe_a noise 128 128 103 colour=4E9A3A spread=12"
  "rough_a noise 128 128 104 colour=3C7A2C spread=22"
  "deep_rough_a noise 128 128 105 colour=33692A spread=28"
  "green_a noise 128 128 106 colour=62B84C spread=6"
  "sand_a noise 128 128 107 colour=D8C690 spread=10"
  "water_a noise 64 64 108 colour=2F5FA8 spread=8"
  "cup_a plain 16 16 0 colour=202020FF"
  "cup_edge_a plain 16 16 0 colour=E8E8E8FF"
  "flagstick_a plain 16 16 0 colour=F0F0F0FF"
  "path_a noise 128 128 109 colour=A89A80 spread=15"
  "bushes_a noise 128 128 110 colour=2A5A24 spread=25"
  "boundary_a noise 128 128 111 colour=3A7A30 spread=22"
  "blend_grass noise 128 128 112 colour=4C8C38 spread=15"
  "blend_dirt noise 128 128 113 colour=7A6248 spread=18"
  "blend_sand noise 128 128 114 colour=D0BE88 spread=10"
  "blend_rock noise 128 128 115 colour=808080 spread=25"
  "blend_detail noise 128 128 116 colour=808080 spread=8"
  "rough_detail noise 128 128 117 colour=808080 spread=25"
  "sand_detail noise 128 128 118 colour=808080 spread=18"
  "fairway_stripes stripes 64 64 119 colour=FFFFFF colour2=B4B4B4 bands=1"
  "green_stripes chequer 64 64 120 colour=FFFFFF colour2=BEBEBE cells=2"
  "Inner noise 64 64 121 colour=808080 spread=10"
  "Outer noise 64 64 122 colour=808080 spread=20")

# The flag's cloth and its pole.
wf_texgen_bitmaps(environments/brookmoor/objects_textures.ast
  "flag plain 32 32 0 colour=D42020FF"
  "flagpole stripes 16 16 130 colour=F4F4F4 colour2=D42020 bands=1")

wf_texgen_bitmaps(Water/water_textures.ast
  "ripple_0 ripple 128 128 140 colour=7C94A8 waves=6")

# Grass blades: a card of twelve blades with its normal map. They wrap: the
# ribbons run the card along their whole length.
wf_texgen_bitmaps(Grass/Grass_Textures.ast
  "Grass blades 128 128 150 colour=5A9C3E blades=12"
  "Grass_N blades_normal 128 128 150 blades=12")

# The lofts: grass over a bunker's lip, the earth of a water bank.
wf_texgen_bitmaps(models/lofts_textures.ast
  "loft_lip noise 64 64 160 colour=4A8C36 spread=18"
  "loft_bank noise 64 64 161 colour=6A5A40 spread=22")

# The course's own maps over the whole course grid, one file for each of
# brookmoor's three light records: no blend layer (all zero), a neutral
# paint (mid grey, which the effects double) and the distant terrain's
# picture.
foreach(_light 0 1 2)
  wf_texgen_bitmaps(Courses/brookmoor/brookmoor_${_light}_textures.ast
    "BlendTexture clamp plain 16 16 0 colour=00000000"
    "PaintTexture clamp plain 16 16 0 colour=808080FF"
    "LodTexture noise 128 128 170 colour=4A8A38 spread=12")
endforeach()
