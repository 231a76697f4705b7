# Animation lists: skeletons, data records with track blocks, root records
# and event tracks, animations; then sampling of whatever loads.
wf_fuzzer(fuzz_animlist ${CMAKE_CURRENT_LIST_DIR}/AnimListFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_animlist PXLib)
