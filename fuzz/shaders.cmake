# The shader generator's hook source-text reader.
wf_fuzzer(fuzz_shader_source ${CMAKE_CURRENT_SOURCE_DIR}/ShaderSourceFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/corpus/shader_source PXLib)
