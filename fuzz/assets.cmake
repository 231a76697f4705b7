# Asset-file reader, compiled text tables and variable blocks.
wf_fuzzer(fuzz_ast_reader ${CMAKE_CURRENT_SOURCE_DIR}/AstReaderFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/corpus/ast_reader PXLib)
wf_fuzzer(fuzz_text_table ${CMAKE_CURRENT_SOURCE_DIR}/TextTableFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/corpus/text_table PXLib)
wf_fuzzer(fuzz_vars_block ${CMAKE_CURRENT_SOURCE_DIR}/VarsBlockFuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/corpus/vars_block PXLib)
