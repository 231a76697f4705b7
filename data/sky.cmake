# The sky's demo content, loaded into "//Sky" by the sky entity:
#   Sky/<set>_textures.ast  a texture set: "clouds" for the cloud layer and
#                           "haze" for the horizon's haze. "clear" is loaded at
#                           start-up; each course's light record names its own
#                           (brookmoor: "fair", "cloudy", "overcast"), which
#                           replaces the pictures of the same names.
#   Sky/flare.ast           "flare": the sun's glow
# (Sky/sky_models.ast, the dome, is made in models_assets.cmake.)
# The pictures are drawn by texgen (wf_texgen_bitmaps, ground.cmake).
# Set, cloud cover in percent, cloud colour, haze colour at its foot.
foreach(_set "clear 0 FFFFFF D8E4F0A0" "fair 22 FAFAFA D4E0EEB0" "cloudy 50 E6E8EC CCD4DEC8"
             "overcast 88 B8BCC4 B4BAC2E0")
  separate_arguments(_args UNIX_COMMAND "${_set}")
  list(GET _args 0 _name)
  list(GET _args 1 _cover)
  list(GET _args 2 _cloud)
  list(GET _args 3 _haze)
  string(SUBSTRING ${_haze} 0 6 _hazeTop)
  wf_texgen_bitmaps(Sky/${_name}_textures.ast
    "clouds clouds 256 256 180 colour=${_cloud} cover=${_cover}"
    "haze clamp gradient 4 64 0 colour=${_hazeTop}00 colour2=${_haze}")
endforeach()

wf_texgen_bitmaps(Sky/flare.ast
  "flare clamp spot 64 64 181 colour=FFF4DC")
