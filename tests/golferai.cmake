# The computer golfers' hundred seeded rounds of brookmoor (20 per difficulty
# preset), label "long"; the suite itself plays one round.
if(TARGET GameTests)
  add_test(NAME golfer_ai_hundred_rounds
    COMMAND $<TARGET_FILE:GameTests> --gtest_filter=ComputerRoundTest.FourComputerGolfersFinishTheCourse)
  set_tests_properties(golfer_ai_hundred_rounds PROPERTIES
    LABELS long
    # Started first, so the rest of the suite runs beside it rather than after.
    COST 10000
    ENVIRONMENT "WF_AI_ROUNDS=100;WF_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 7200)
endif()
