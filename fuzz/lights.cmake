# Light entries of every data version, then selection and device records.
wf_fuzzer(fuzz_light ${CMAKE_CURRENT_LIST_DIR}/LightFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_light PXLib)
wf_fuzzer(fuzz_lights_text ${CMAKE_CURRENT_LIST_DIR}/LightsTextFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_lights_text PXLib)
