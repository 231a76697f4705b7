# Shader generation per permutation: cold, compiler-cached and key-cached.
wf_benchmark(shader_gen_bench ${CMAKE_CURRENT_SOURCE_DIR}/ShaderGenBench.cpp PXLib)
target_sources(shader_gen_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/PXLib/PX3D/MSShaderGenFixture.cpp)
target_include_directories(shader_gen_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
