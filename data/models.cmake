# Demo models: modelgen writes the glTF sources of the ball, tee, ball marker, flagstick,
# clubs, test cube, golfer and spectators outside the game's data folder, for the model
# tool to turn into model assets.
set(WF_MODEL_SOURCES_DIR ${CMAKE_BINARY_DIR}/data-src/models)
set(WF_MODEL_SOURCES "")
foreach(_model golfball tee_object_01 ballmarker flagstick club_driver club_iron club_putter club_driver_left
               club_iron_left club_putter_left hud_club_driver hud_club_iron hud_club_putter
               hud_club_driver_left hud_club_iron_left hud_club_putter_left cube golfer golfer_anims
               golfer_body golfer_head golfer_hands bench sign morph sky_dome sky_cloud sky_haze sky_ridge sky_sun
               hands hands_left loft_lip loft_bank crowd_male1 crowd_female1 crowd_male2 crowd_female2 crowd_male3
               crowd_female3 crowd_anims menu_items_anims shot_target swing_direction club_normal spin wind_arrow
               divot_01 wipe_panel wipe_anims)
  list(APPEND WF_MODEL_SOURCES ${WF_MODEL_SOURCES_DIR}/${_model}.gltf)
endforeach()
# The seven parts of a golfer's look, two options each (golferlook.cmake).
set(WF_LOOK_PARTS top head glove trousers shoes sleeves hand)
foreach(_part ${WF_LOOK_PARTS})
  foreach(_option 1 2)
    list(APPEND WF_MODEL_SOURCES ${WF_MODEL_SOURCES_DIR}/look_${_part}_${_option}.gltf)
  endforeach()
endforeach()
add_custom_command(OUTPUT ${WF_MODEL_SOURCES}
  COMMAND modelgen ${WF_MODEL_SOURCES_DIR}
  DEPENDS modelgen
  COMMENT "Writing the demo models as glTF")
list(APPEND WF_DATA_OUTPUTS ${WF_MODEL_SOURCES})
