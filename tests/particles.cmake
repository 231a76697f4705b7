# The course's ground-effect tests compile the effects' description,
# data/Particles/particles01_models.txt, with the particle tool's reader.
if(TARGET SharedTests)
  target_link_libraries(SharedTests PRIVATE ToolsCommon)
  target_compile_definitions(SharedTests PRIVATE
    WF_PARTICLE_EFFECTS="${CMAKE_SOURCE_DIR}/data/Particles/particles01_models.txt")
endif()
