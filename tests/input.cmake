# Real keyboard and pointer input: xdotool drives a window under xvfb-run
# (label "display", like the window tests).
find_program(WF_XVFB_RUN_INPUT xvfb-run)
if(WF_XVFB_RUN_INPUT AND TARGET PXLibTests)
  add_test(NAME input_display
    COMMAND ${WF_XVFB_RUN_INPUT} -a -s "-screen 0 1024x768x24"
            $<TARGET_FILE:PXLibTests> --gtest_filter=InputDisplay.*)
  set_tests_properties(input_display PROPERTIES
    LABELS display
    # One X server at a time (see tests/window.cmake).
    RESOURCE_LOCK x_server
    ENVIRONMENT "WF_DISPLAY_TEST=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Platform/Window/lsan.supp"
    TIMEOUT 120)
endif()
