# Effect texts with includes (preprocessor, parameters, techniques, passes,
# sampler states) and DDS image files with their mip chains.
wf_fuzzer(fuzz_d3dx_effect ${CMAKE_CURRENT_LIST_DIR}/d3dx/FuzzD3DXEffect.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_d3dx_effect Platform)
wf_fuzzer(fuzz_d3dx_dds ${CMAKE_CURRENT_LIST_DIR}/d3dx/FuzzDds.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_d3dx_dds Platform)
