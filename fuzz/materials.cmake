# Material data and its effect chunks.
wf_fuzzer(fuzz_material ${CMAKE_CURRENT_LIST_DIR}/materials/FuzzMaterial.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_material PXLib)
