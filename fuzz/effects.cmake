# The effect-file (".sha") line parser.
wf_fuzzer(fuzz_effect_file ${CMAKE_CURRENT_LIST_DIR}/effects/FuzzEffectFile.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_effect_file PXLib)
