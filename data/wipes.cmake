# The demo screen wipe, loaded into "//Wipes" by the wipe entity "ENT_FADE":
# - "Wipes/wipe_anims": modeltool's animation mode on modelgen's
#   wipe_anims.gltf, the animation tree and list "Wipe_anims" with
#   "Hole_1 General" and its camera "Camera01";
# - "Wipes/wipe_textures": the panel's picture "wipe_panel" (bitmaptool),
#   then a block with the wipe's light (asttool, Wipes/wipe_lights.txt);
# - "Wipes/wipe_models": the four panels "wipe_panel_1" .. "wipe_panel_4".
set(_wipe_dir ${WF_DATA_DIR}/Wipes)
set(_wipe_anims ${_wipe_dir}/wipe_anims.ast)
add_custom_command(OUTPUT ${_wipe_anims}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_wipe_dir}
  COMMAND modeltool anim ${WF_MODEL_SOURCES_DIR}/wipe_anims.gltf ${_wipe_anims} --name Wipe_anims
  DEPENDS modeltool ${WF_MODEL_SOURCES_DIR}/wipe_anims.gltf
  COMMENT "Animations Wipes/wipe_anims.ast")
list(APPEND WF_DATA_OUTPUTS ${_wipe_anims})

set(_wipe_pictures ${CMAKE_BINARY_DIR}/pictures/wipes)
set(_wipe_scratch ${CMAKE_BINARY_DIR}/data-src/wipes)
set(_wipe_textures ${_wipe_dir}/wipe_textures.ast)
add_custom_command(OUTPUT ${_wipe_textures}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_wipe_pictures} ${_wipe_scratch} ${_wipe_dir}
  COMMAND wf_mkpicture ${_wipe_pictures}/wipe_panel.png wipe_panel
  COMMAND bitmaptool -I ${_wipe_pictures} ${_wipe_scratch}/pictures.ast
          ${CMAKE_CURRENT_SOURCE_DIR}/Wipes/wipe_panel.bmap
  COMMAND asttool build ${CMAKE_CURRENT_SOURCE_DIR}/Wipes/wipe_lights.txt ${_wipe_scratch}/lights.ast
  COMMAND ${CMAKE_COMMAND} -E cat ${_wipe_scratch}/pictures.ast ${_wipe_scratch}/lights.ast > ${_wipe_textures}
  DEPENDS wf_mkpicture bitmaptool asttool ${CMAKE_CURRENT_SOURCE_DIR}/Wipes/wipe_panel.bmap
          ${CMAKE_CURRENT_SOURCE_DIR}/Wipes/wipe_lights.txt
  COMMENT "Pictures and light Wipes/wipe_textures.ast")
list(APPEND WF_DATA_OUTPUTS ${_wipe_textures})

# The panels stand a few metres from the wipe camera at any level-of-detail
# scale: their one level reaches 1 km.
wf_model_file(Wipes/wipe_models.ast wipe_panel_1=wipe_panel wipe_panel_2=wipe_panel wipe_panel_3=wipe_panel
  wipe_panel_4=wipe_panel OPTIONS --distances 100000)
