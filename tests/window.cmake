# The window tests that need an X server run on one of their own (each test its
# own Xvfb, see tests/common/with_x_server.sh) and carry the label "display",
# so machines without one can skip them (ctest -LE display).
if(WF_X_SERVER AND TARGET PlatformTests)
  add_test(NAME window_display
    COMMAND ${WF_WITH_X_SERVER} 640x480x24
            $<TARGET_FILE:PlatformTests> --gtest_filter=WindowDisplay.*)
  set_tests_properties(window_display PROPERTIES
    LABELS display
    ENVIRONMENT "WF_DISPLAY_TEST=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Platform/Window/lsan.supp"
    TIMEOUT 120)
endif()

# The screen's full-screen switch under an X server.
if(WF_X_SERVER AND TARGET PXLibTests)
  add_test(NAME screen_display
    COMMAND ${WF_WITH_X_SERVER} 1280x1024x24
            $<TARGET_FILE:PXLibTests> --gtest_filter=ScreenDisplay.*)
  set_tests_properties(screen_display PROPERTIES
    LABELS display
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0"
    TIMEOUT 120)
endif()
