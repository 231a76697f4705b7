# Blend-graph nodes: every node type's payload, then timing and pose passes
# over whatever loads and over its clones.
wf_fuzzer(fuzz_graphnodes ${CMAKE_CURRENT_LIST_DIR}/GraphNodeFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_graphnodes PXLib)
