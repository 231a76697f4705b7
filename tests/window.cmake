# The window tests that need an X server run under xvfb-run and carry the
# label "display", so machines without one can skip them (ctest -LE display).
find_program(WF_XVFB_RUN xvfb-run)
if(WF_XVFB_RUN AND TARGET PlatformTests)
  add_test(NAME window_display
    COMMAND ${WF_XVFB_RUN} -a -s "-screen 0 640x480x24"
            $<TARGET_FILE:PlatformTests> --gtest_filter=WindowDisplay.*)
  set_tests_properties(window_display PROPERTIES
    LABELS display
    # xvfb-run -a can hand two servers started at once the same display
    # number, and a test then runs on another test's screen: one at a time.
    RESOURCE_LOCK x_server
    ENVIRONMENT "WF_DISPLAY_TEST=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Platform/Window/lsan.supp"
    TIMEOUT 120)
endif()

# The screen's full-screen switch under an X server.
if(WF_XVFB_RUN AND TARGET PXLibTests)
  add_test(NAME screen_display
    COMMAND ${WF_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
            $<TARGET_FILE:PXLibTests> --gtest_filter=ScreenDisplay.*)
  set_tests_properties(screen_display PROPERTIES
    LABELS display
    # One X server at a time (above).
    RESOURCE_LOCK x_server
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0"
    TIMEOUT 120)
endif()
