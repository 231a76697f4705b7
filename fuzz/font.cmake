# Font files: header versions, glyph records, the page table and kerning rows.
# Seeds: two small hand-made fonts (version 5 without kerning, version 2 with
# kerning rows of 128 bytes).
wf_fuzzer(fuzz_font ${CMAKE_CURRENT_LIST_DIR}/FontFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_font PXLib)
