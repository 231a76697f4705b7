# The course's hole data file (fly-bys, crowds, splines, objects, foliage).
wf_fuzzer(fuzz_holedata ${CMAKE_CURRENT_SOURCE_DIR}/HoleDataFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/holedata Shared)
