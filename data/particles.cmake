# The course's ground effects, "Particles/particles01_models.ast", written by
# particletool; the world loads them into "//CourseObjects/particles".
add_custom_command(OUTPUT ${WF_DATA_DIR}/Particles/particles01_models.ast
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Particles
  COMMAND particletool effects ${WF_DATA_DIR}/Particles/particles01_models.ast
  DEPENDS particletool
  COMMENT "Particle effects Particles/particles01_models.ast")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Particles/particles01_models.ast)
