# The forest's wind parameter file ("ArborWind.ini").
wf_fuzzer(fuzz_arbor_wind ${CMAKE_CURRENT_SOURCE_DIR}/ArborWindFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_arbor_wind Arbor)
