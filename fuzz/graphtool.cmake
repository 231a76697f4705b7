# graphtool's text reader, compiled, read back and printed again.
wf_fuzzer(fuzz_graphtool_text ${CMAKE_CURRENT_LIST_DIR}/GraphTextFuzz.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_graphtool_text GraphToolLib)
