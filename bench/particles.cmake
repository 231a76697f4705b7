# A 1,000-particle emitter's frame against a plain loop, and its load (the
# bounds trial over 5 s of frames).
wf_benchmark(particle_bench ${CMAKE_CURRENT_SOURCE_DIR}/ParticleBench.cpp PXLib ToolsCommon)
