# The course placement list (trees, objects, foliage).
wf_fuzzer(fuzz_placements ${CMAKE_CURRENT_SOURCE_DIR}/PlacementsFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/placements Shared)
