# A 1,000-particle emitter's frame and the course's ground effects
# (data/Particles/particles01_models.txt) against plain loops, and the
# emitter's load (the bounds trial over 5 s of frames).
wf_benchmark(particle_bench ${CMAKE_CURRENT_SOURCE_DIR}/ParticleBench.cpp PXLib ToolsCommon)
target_compile_definitions(particle_bench PRIVATE
  WF_PARTICLE_EFFECTS="${CMAKE_SOURCE_DIR}/data/Particles/particles01_models.txt")
