# The crowd's animation transition table ("Crowd/CrowdAnims.csv").
wf_fuzzer(fuzz_crowdcsv ${CMAKE_CURRENT_SOURCE_DIR}/CrowdCsvFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_crowdcsv Shared)
