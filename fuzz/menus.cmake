# Menu documents: tokens, attributes, defines, templates, includes, repeats.
# Seeds: small documents using each mechanism.
wf_fuzzer(fuzz_menuxml ${CMAKE_CURRENT_LIST_DIR}/MenuXmlFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_menuxml PXLib)
