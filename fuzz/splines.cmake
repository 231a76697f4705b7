# Spline model entries and their chunks, then every query on what loads.
wf_fuzzer(fuzz_spline ${CMAKE_CURRENT_LIST_DIR}/SplineFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_spline PXLib)
# Replies of "!AssetGetGroup" as a peer may send them.
wf_fuzzer(fuzz_group_reply ${CMAKE_CURRENT_LIST_DIR}/GroupReplyFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_group_reply
          PXLib)
# The text reader: tokens, lines, rewinds and a nested text.
wf_fuzzer(fuzz_text_reader ${CMAKE_CURRENT_LIST_DIR}/TextReaderFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_text_reader
          PXLib)
