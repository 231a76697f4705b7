# Light entries of every data version, then selection and device records.
wf_fuzzer(fuzz_light ${CMAKE_CURRENT_LIST_DIR}/LightFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_light PXLib)
