# Animation lists: skeletons, data records with track blocks, root records
# and event tracks, animations; then sampling of whatever loads.
wf_fuzzer(fuzz_animlist ${CMAKE_CURRENT_LIST_DIR}/AnimListFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_animlist PXLib)
# Animation trees: TREE payloads, then every lookup and pick.
wf_fuzzer(fuzz_animtree ${CMAKE_CURRENT_LIST_DIR}/AnimTreeFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_animtree PXLib)
wf_fuzzer(fuzz_graph ${CMAKE_CURRENT_LIST_DIR}/GraphFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_graph PXLib)
