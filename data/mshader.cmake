# Effect files and the shared shader code, copied into the data folder's MShader/.
file(GLOB _mshader_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/MShader/*.sha
     ${CMAKE_CURRENT_SOURCE_DIR}/MShader/*.h)
file(MAKE_DIRECTORY ${WF_DATA_DIR}/MShader)
foreach(_src ${_mshader_sources})
  get_filename_component(_name ${_src} NAME)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/MShader/${_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_src} ${WF_DATA_DIR}/MShader/${_name}
    DEPENDS ${_src})
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/MShader/${_name})
endforeach()

# The characters' lighting gradient, drawn at build time, as the asset file
# "MShader/lighting_gradients_textures".
set(_gradient_pictures ${CMAKE_BINARY_DIR}/pictures/mshader)
file(MAKE_DIRECTORY ${_gradient_pictures})
add_custom_command(OUTPUT ${_gradient_pictures}/lighting_gradient.png
  COMMAND wf_mkpicture ${_gradient_pictures}/lighting_gradient.png gradient
  DEPENDS wf_mkpicture
  COMMENT "Picture lighting_gradient.png")
add_custom_command(OUTPUT ${WF_DATA_DIR}/MShader/lighting_gradients_textures.ast
  COMMAND bitmaptool -I ${_gradient_pictures} ${WF_DATA_DIR}/MShader/lighting_gradients_textures.ast
          ${CMAKE_CURRENT_SOURCE_DIR}/MShader/bitmaps/lighting_gradients_textures.bmap
  DEPENDS bitmaptool ${_gradient_pictures}/lighting_gradient.png
          ${CMAKE_CURRENT_SOURCE_DIR}/MShader/bitmaps/lighting_gradients_textures.bmap
  COMMENT "Bitmap asset MShader/lighting_gradients_textures")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/MShader/lighting_gradients_textures.ast)
