# Model assets made by modeltool from the demo glTF sources (models.cmake).
# wf_model_file(<file under the data folder> <entry name>=<glTF source>... [OPTIONS <modeltool options>])
function(wf_model_file file)
  cmake_parse_arguments(PARSE_ARGV 1 _m "" "" "OPTIONS")
  set(_inputs "")
  set(_names "")
  set(_sources "")
  foreach(_pair ${_m_UNPARSED_ARGUMENTS})
    string(REPLACE "=" ";" _parts ${_pair})
    list(GET _parts 0 _name)
    list(GET _parts 1 _source)
    list(APPEND _inputs ${WF_MODEL_SOURCES_DIR}/${_source}.gltf)
    list(APPEND _names --name ${_name})
  endforeach()
  set(_out ${WF_DATA_DIR}/${file})
  get_filename_component(_dir ${_out} DIRECTORY)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND modeltool build ${_inputs} ${_out} ${_names} ${_m_OPTIONS}
    DEPENDS modeltool ${WF_MODEL_SOURCES}
    COMMENT "Models ${file}")
  set(WF_DATA_OUTPUTS ${WF_DATA_OUTPUTS} ${_out} PARENT_SCOPE)
endfunction()

wf_model_file(Models/StockObjects_models.ast golfball=golfball tee_object_01=tee_object_01 BallMarker=ballmarker
  swingDirection=swing_direction ClubNormal=club_normal Spin=spin
  OPTIONS --distances 10,30,100)
# The shot target's card, drawn by the material "ShotTarget" of
# Models/StockObjects_materials (its label texture is put in at run time).
wf_model_file(Models/ShotTarget_models.ast ShotTarget=shot_target OPTIONS --material-names)
# The clubs the club table names ("clubs/<entry>"), each drawn by the demo
# club of its kind: woods by the driver, irons and wedges by the iron.
# Each has a left-handed twin "<entry>_left".
set(_clubs driver=club_driver driver_tour=club_driver wood_3=club_driver wood_5=club_driver rescue_3=club_driver
  iron_4=club_iron iron_5=club_iron iron_6=club_iron iron_7=club_iron iron_8=club_iron iron_9=club_iron
  wedge_pitching=club_iron wedge_sand=club_iron wedge_lob=club_iron putter=club_putter)
set(_left_clubs "")
foreach(_pair ${_clubs})
  string(REPLACE "=" "_left=" _pair ${_pair})
  list(APPEND _left_clubs ${_pair}_left)
endforeach()
# The HUD's picture of the club face: "hud_<entry>" and "hud_<entry>_left",
# the head of the entry's demo club alone.
set(_hud_clubs "")
foreach(_pair ${_clubs})
  string(REPLACE "=club_" ";" _parts ${_pair})
  list(GET _parts 0 _entry)
  list(GET _parts 1 _kind)
  list(APPEND _hud_clubs hud_${_entry}=hud_club_${_kind} hud_${_entry}_left=hud_club_${_kind}_left)
endforeach()
wf_model_file(Clubs/clubs_01_models.ast ${_clubs} ${_left_clubs} ${_hud_clubs})
wf_model_file(Models/Flagstick_models.ast flagstick=flagstick)
wf_model_file(Models/Golfer_models.ast golfer=golfer)
# The first-person hands, right- and left-handed.
wf_model_file(Hands/Hands_models.ast hands=hands hands_left=hands_left)
wf_model_file(Models/TestCube_models.ast cube=cube OPTIONS --collision --swept-edges)

# The parts of a golfer's look and the layer textures the custom model
# builder bakes over them: a white tint base and a colour-replacement mask.
wf_model_file(Models/GolferParts_models.ast golfer_body=golfer_body golfer_head=golfer_head
  golfer_hands=golfer_hands)
foreach(_layer golfer_layer_tint:white golfer_layer_mask:mask)
  string(REPLACE ":" ";" _pair ${_layer})
  list(GET _pair 0 _name)
  list(GET _pair 1 _style)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pictures/${_name}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pictures
    COMMAND wf_mkpicture ${CMAKE_BINARY_DIR}/pictures/${_name}.png ${_style}
    DEPENDS wf_mkpicture
    COMMENT "Picture ${_name}.png")
  add_custom_command(OUTPUT ${WF_DATA_DIR}/Models/${_name}.ast
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Models
    COMMAND bitmaptool -I ${CMAKE_BINARY_DIR}/pictures ${WF_DATA_DIR}/Models/${_name}.ast
            ${CMAKE_CURRENT_SOURCE_DIR}/Models/${_name}.bmap
    DEPENDS bitmaptool ${CMAKE_BINARY_DIR}/pictures/${_name}.png ${CMAKE_CURRENT_SOURCE_DIR}/Models/${_name}.bmap
    COMMENT "Bitmap asset Models/${_name}")
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Models/${_name}.ast)
endforeach()
# The course objects of the brookmoor environment, with collision for the ball.
wf_model_file(environments/brookmoor/objects_models.ast bench=bench sign=sign OPTIONS --collision)
# The loft templates: the cross-sections of a bunker's lip and a water bank,
# loaded before a course's lofts and never drawn.
wf_model_file(models/lofts_models.ast loft_lip=loft_lip loft_bank=loft_bank)
# The morphing square: weighted channels, and the same targets as vertex
# frames.
wf_model_file(Models/Morph_models.ast morph=morph)
wf_model_file(Models/MorphFrames_models.ast morph_frames=morph OPTIONS --vertex-frames)
# The sky's models: the dome at both lighting levels, drawn by its material
# "sky$sky" (the atmosphere shader MShader/MSsky); the cloud layer and the
# haze, blended by the pictures of the course's texture set (sky.cmake); the
# sun's glow, blended by "flare"; the far ridge as the first background.
wf_model_file(Sky/sky_models.ast sky_high=sky_dome sky_low=sky_dome sky_sun=sky_sun sky_cloud=sky_cloud
  sky_haze=sky_haze background_01=sky_ridge)
# The shot target's pictures "shot_target" and "shot_target_over" (the label's
# card, plain and under the pointer) into "Models/StockObjects_textures", and
# its material into "Models/StockObjects_materials"; both load into
# "//CourseObjects" before the stock models.
set(_target_pictures ${CMAKE_BINARY_DIR}/pictures/shot_target)
set(_target_pngs "")
foreach(_style shot_target shot_target_over)
  add_custom_command(OUTPUT ${_target_pictures}/${_style}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_target_pictures}
    COMMAND wf_mkpicture ${_target_pictures}/${_style}.png ${_style}
    DEPENDS wf_mkpicture
    COMMENT "Picture ${_style}.png")
  list(APPEND _target_pngs ${_target_pictures}/${_style}.png)
endforeach()
add_custom_command(OUTPUT ${WF_DATA_DIR}/Models/StockObjects_textures.ast
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Models
  COMMAND bitmaptool -I ${_target_pictures} ${WF_DATA_DIR}/Models/StockObjects_textures.ast
          ${CMAKE_CURRENT_SOURCE_DIR}/Models/shot_target.bmap ${CMAKE_CURRENT_SOURCE_DIR}/Models/shot_target_over.bmap
  DEPENDS bitmaptool ${_target_pngs} ${CMAKE_CURRENT_SOURCE_DIR}/Models/shot_target.bmap
          ${CMAKE_CURRENT_SOURCE_DIR}/Models/shot_target_over.bmap
  COMMENT "Bitmap asset Models/StockObjects_textures")
add_custom_command(OUTPUT ${WF_DATA_DIR}/Models/StockObjects_materials.ast
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Models
  COMMAND asttool build ${CMAKE_CURRENT_SOURCE_DIR}/Models/StockObjects_materials.txt
          ${WF_DATA_DIR}/Models/StockObjects_materials.ast
  DEPENDS asttool ${CMAKE_CURRENT_SOURCE_DIR}/Models/StockObjects_materials.txt
  COMMENT "Materials Models/StockObjects_materials")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Models/StockObjects_textures.ast
  ${WF_DATA_DIR}/Models/StockObjects_materials.ast)
