# An environment's tree list ("Arbors/ArborList.txt").
wf_fuzzer(fuzz_treelist ${CMAKE_CURRENT_SOURCE_DIR}/TreeListFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/treelist Shared)
