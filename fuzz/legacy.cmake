# Parsers of the 3D application layer: the display-mode string.
wf_fuzzer(fuzz_modestring ${CMAKE_CURRENT_LIST_DIR}/legacy/FuzzModeString.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_modestring PXLib)
