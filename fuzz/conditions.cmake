# Condition texts of the commentary tables over a few registered variables.
wf_fuzzer(fuzz_condition ${CMAKE_CURRENT_LIST_DIR}/ConditionFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_condition
          Shared)
