# The crowd: modelgen's six spectators into "Crowd/<name>_models.ast" (their
# material "Crowd" is the game's, made over the picture "Crowd"), their
# animations into "Crowd/Crowd_anims.ast" (list and tree "crowd_anims"), the
# pictures "Crowd" and "Colour_Lookup" into "Crowd/crowd_textures.ast", and the
# animation transitions "Crowd/CrowdAnims.csv".
foreach(_member male1 female1 male2 female2 male3 female3)
  wf_model_file(Crowd/${_member}_models.ast ${_member}=crowd_${_member} OPTIONS --material-names)
endforeach()
set(_crowd_anims ${WF_DATA_DIR}/Crowd/Crowd_anims.ast)
add_custom_command(OUTPUT ${_crowd_anims}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Crowd
  COMMAND modeltool anim ${WF_MODEL_SOURCES_DIR}/crowd_anims.gltf ${_crowd_anims} --name crowd_anims
  DEPENDS modeltool ${WF_MODEL_SOURCES_DIR}/crowd_anims.gltf
  COMMENT "Crowd animations Crowd/Crowd_anims.ast")
list(APPEND WF_DATA_OUTPUTS ${_crowd_anims})

set(_crowd_pictures ${CMAKE_BINARY_DIR}/pictures/crowd)
file(MAKE_DIRECTORY ${_crowd_pictures})
foreach(_style crowd colour_lookup)
  add_custom_command(OUTPUT ${_crowd_pictures}/${_style}.png
    COMMAND wf_mkpicture ${_crowd_pictures}/${_style}.png ${_style}
    DEPENDS wf_mkpicture
    COMMENT "Picture ${_style}.png")
endforeach()
set(_crowd_bitmaps ${CMAKE_CURRENT_SOURCE_DIR}/Crowd/bitmaps)
add_custom_command(OUTPUT ${WF_DATA_DIR}/Crowd/crowd_textures.ast
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Crowd
  COMMAND bitmaptool -I ${_crowd_pictures} ${WF_DATA_DIR}/Crowd/crowd_textures.ast
          ${_crowd_bitmaps}/Crowd.bmap ${_crowd_bitmaps}/Colour_Lookup.bmap
  DEPENDS bitmaptool ${_crowd_pictures}/crowd.png ${_crowd_pictures}/colour_lookup.png
          ${_crowd_bitmaps}/Crowd.bmap ${_crowd_bitmaps}/Colour_Lookup.bmap
  COMMENT "Bitmap asset Crowd/crowd_textures")
add_custom_command(OUTPUT ${WF_DATA_DIR}/Crowd/CrowdAnims.csv
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/Crowd/CrowdAnims.csv
          ${WF_DATA_DIR}/Crowd/CrowdAnims.csv
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Crowd/CrowdAnims.csv)
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Crowd/crowd_textures.ast ${WF_DATA_DIR}/Crowd/CrowdAnims.csv)
