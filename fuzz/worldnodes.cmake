# Scene-graph containers and volumes, then a cull walk over what loaded. The
# seed is built by asttool from fuzz/corpus/worldnodes.txt:
#   asttool build fuzz/corpus/worldnodes.txt fuzz/corpus/fuzz_worldnode/worlds.ast
wf_fuzzer(fuzz_worldnode ${CMAKE_CURRENT_LIST_DIR}/WorldNodeFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_worldnode PXLib)
