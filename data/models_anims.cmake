# The golfer's animations: modeltool's animation mode turns modelgen's
# golfer_anims.gltf into the animation list and tree "Anims".
set(_anims ${WF_DATA_DIR}/Anims/Anims.ast)
add_custom_command(OUTPUT ${_anims}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Anims
  COMMAND modeltool anim ${WF_MODEL_SOURCES_DIR}/golfer_anims.gltf ${_anims} --name Anims
  DEPENDS modeltool ${WF_MODEL_SOURCES_DIR}/golfer_anims.gltf
  COMMENT "Animations Anims/Anims.ast")
list(APPEND WF_DATA_OUTPUTS ${_anims})
