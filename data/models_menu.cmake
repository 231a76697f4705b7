# The menus' demo items (Screens/menudemo_models.xml): a club and a cube as
# "demoitem_*" models, the demo emitter "demoitem_spark" (particletool) and
# the item animations "items_anims" (modeltool's animation mode on modelgen's
# menu_items_anims.gltf), which the menus look for as
# "//menu/items/items_anims".
wf_model_file(Menu/demoitem_models.ast demoitem_club=club_driver demoitem_cube=cube)
add_custom_command(OUTPUT ${WF_DATA_DIR}/Menu/demoitem_particles.ast
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Menu
  COMMAND particletool menu ${WF_DATA_DIR}/Menu/demoitem_particles.ast
  DEPENDS particletool
  COMMENT "Particles Menu/demoitem_particles.ast")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Menu/demoitem_particles.ast)
set(_items_anims ${WF_DATA_DIR}/Menu/items_anims.ast)
add_custom_command(OUTPUT ${_items_anims}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Menu
  COMMAND modeltool anim ${WF_MODEL_SOURCES_DIR}/menu_items_anims.gltf ${_items_anims} --name items_anims
  DEPENDS modeltool ${WF_MODEL_SOURCES_DIR}/menu_items_anims.gltf
  COMMENT "Animations Menu/items_anims.ast")
list(APPEND WF_DATA_OUTPUTS ${_items_anims})
# The HUD's wind arrow (Screens/hud.xml's "wind_arrow"), found as
# "//hud/models/wind_arrow".
wf_model_file(Menu/hud_models.ast wind_arrow=wind_arrow)
