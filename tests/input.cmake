# Real keyboard and pointer input: xdotool drives a window on an X server of its own
# (label "display", like the window tests).
if(WF_X_SERVER AND TARGET PXLibTests)
  add_test(NAME input_display
    COMMAND ${WF_WITH_X_SERVER} 1024x768x24
            $<TARGET_FILE:PXLibTests> --gtest_filter=InputDisplay.*)
  set_tests_properties(input_display PROPERTIES
    LABELS display
    ENVIRONMENT "WF_DISPLAY_TEST=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Platform/Window/lsan.supp"
    TIMEOUT 120)
endif()
