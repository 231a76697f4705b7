# Skeleton entries: names, parents, bind matrices and lengths, then copies.
wf_fuzzer(fuzz_skeleton ${CMAKE_CURRENT_LIST_DIR}/SkeletonFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_skeleton PXLib)
