# The course's ground effects, "Particles/particles01_models.ast", compiled by
# particletool from their description; the world loads them into
# "//CourseObjects/particles".
add_custom_command(OUTPUT ${WF_DATA_DIR}/Particles/particles01_models.ast
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Particles
  COMMAND particletool build ${CMAKE_CURRENT_SOURCE_DIR}/Particles/particles01_models.txt
          ${WF_DATA_DIR}/Particles/particles01_models.ast
  DEPENDS particletool ${CMAKE_CURRENT_SOURCE_DIR}/Particles/particles01_models.txt
  COMMENT "Particle effects Particles/particles01_models.ast")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Particles/particles01_models.ast)

# Their sprites and the ripple's ring "water_02", drawn by texgen, then the
# sprites' materials (Particles/particles01_materials.txt) in a second block
# of the same file: "Particles/particles01_textures.ast".
wf_texgen_bitmaps(../data-src/Particles/particles01_bitmaps.ast
  "grass_spot clamp spot 32 32 180 colour=E8FFE0"
  "sand_spot clamp spot 32 32 181 colour=FFF8E8"
  "dirt_spot clamp spot 32 32 182 colour=F0E8E0"
  "water_spot clamp spot 32 32 183 colour=F0F8FF"
  "water_02 clamp ring 128 128 184 colour=E8F4FF")
list(REMOVE_ITEM WF_DATA_OUTPUTS ${WF_DATA_DIR}/../data-src/Particles/particles01_bitmaps.ast)
set(_particle_parts ${CMAKE_BINARY_DIR}/data-src/Particles)
add_custom_command(OUTPUT ${_particle_parts}/particles01_materials.ast
  COMMAND asttool build ${CMAKE_CURRENT_SOURCE_DIR}/Particles/particles01_materials.txt
          ${_particle_parts}/particles01_materials.ast
  DEPENDS asttool ${CMAKE_CURRENT_SOURCE_DIR}/Particles/particles01_materials.txt
  COMMENT "Particle materials")
add_custom_command(OUTPUT ${WF_DATA_DIR}/Particles/particles01_textures.ast
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Particles
  COMMAND ${CMAKE_COMMAND} -E cat ${WF_DATA_DIR}/../data-src/Particles/particles01_bitmaps.ast
          ${_particle_parts}/particles01_materials.ast > ${WF_DATA_DIR}/Particles/particles01_textures.ast
  DEPENDS ${WF_DATA_DIR}/../data-src/Particles/particles01_bitmaps.ast ${_particle_parts}/particles01_materials.ast
  COMMENT "Particle textures Particles/particles01_textures.ast")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Particles/particles01_textures.ast)

# The divot: its ground mark "divot_ground" and the grass on top of the clod
# "turf", and the clod "divot_01" (modelgen's source through modeltool).
wf_texgen_bitmaps(Particles/divot_01_textures.ast
  "divot_ground clamp spot 32 32 185 colour=30241A"
  "turf noise 32 32 186 colour=4E9236 spread=20")
wf_model_file(Particles/divot_01_models.ast divot_01=divot_01)
# The clods a divot throws up: the same turf, loaded laid out for the clod
# emitter's instances.
wf_model_file(Particles/clods_01_models.ast clod_01=divot_01)
