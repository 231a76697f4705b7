# Particle entries (forces, planes, polygon lists, point and sprite emitters),
# then a few frames of every emitter that loaded.
wf_fuzzer(fuzz_particles ${CMAKE_CURRENT_LIST_DIR}/ParticleFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_particles PXLib)
# particletool's text reader: what compiles is described and compiled again.
wf_fuzzer(fuzz_particle_text ${CMAKE_CURRENT_LIST_DIR}/ParticleTextFuzz.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_particle_text ToolsCommon)
