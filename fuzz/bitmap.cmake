# The PNG reader: chunks, inflate, filters and interlace.
wf_fuzzer(fuzz_png ${CMAKE_CURRENT_LIST_DIR}/bitmap/FuzzPng.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_png PXLib)
# Bitmap entries: headers, parts, borders, cell maps, IMAG and CLUT chunks.
wf_fuzzer(fuzz_bitmap ${CMAKE_CURRENT_LIST_DIR}/bitmap/FuzzBitmap.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_bitmap PXLib)
