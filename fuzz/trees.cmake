wf_fuzzer(fuzz_trees ${CMAKE_CURRENT_SOURCE_DIR}/trees_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/corpus/trees Arbor)
