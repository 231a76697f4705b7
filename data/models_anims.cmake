# The golfer's animations: modeltool's animation mode turns modelgen's
# golfer_anims.gltf into the animation list and tree "Anims"; graphtool then
# adds a block with the golfer's graphs (data/Anims/golfer_graphs.txt).
set(_anims ${WF_DATA_DIR}/Anims/Anims.ast)
set(_graphs ${CMAKE_CURRENT_SOURCE_DIR}/Anims/golfer_graphs.txt)
add_custom_command(OUTPUT ${_anims}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Anims
  COMMAND modeltool anim ${WF_MODEL_SOURCES_DIR}/golfer_anims.gltf ${_anims} --name Anims
  COMMAND graphtool build ${_graphs} ${_anims}
  DEPENDS modeltool graphtool ${WF_MODEL_SOURCES_DIR}/golfer_anims.gltf ${_graphs}
  COMMENT "Animations and graphs Anims/Anims.ast")
list(APPEND WF_DATA_OUTPUTS ${_anims})
