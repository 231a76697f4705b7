# The PNG reader: chunks, inflate, filters and interlace.
wf_fuzzer(fuzz_png ${CMAKE_CURRENT_LIST_DIR}/bitmap/FuzzPng.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_png PXLib)
