# Model data of every version and reference entries to models.
wf_fuzzer(fuzz_model ${CMAKE_CURRENT_LIST_DIR}/ModelFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_model PXLib)
