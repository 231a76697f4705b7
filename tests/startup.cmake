# The game itself under an X server: window, start-up screens, frames, a
# screenshot and a clean exit. Labelled "display" like the window tests.
if(WF_X_SERVER AND TARGET KestrinTests)
  # Each run: name, the X screen, the frame the game shows on it. On a
  # desktop smaller than the default mode (1024 x 768) the window shrinks to
  # it, keeping its shape.
  foreach(run "game_display;1280x800;1024x768" "game_display_small_desktop;1280x720;960x720")
    list(GET run 0 name)
    list(GET run 1 screen)
    list(GET run 2 frame)
    add_test(NAME ${name}
      COMMAND ${WF_WITH_X_SERVER} ${screen}x24
              $<TARGET_FILE:KestrinTests> --gtest_filter=GameDisplay*)
    # The smaller desktop runs the same threads as the default one: the
    # thread-checking build leaves it out.
    set(labels display)
    if(name STREQUAL "game_display_small_desktop")
      list(APPEND labels tsan_repeat)
    endif()
    set_tests_properties(${name} PROPERTIES
      LABELS "${labels}"
      # Among the suite's longest: started early.
      COST 100
      # The X and GL drivers keep blocks for the process's life that leak
      # checking cannot attribute (stacks without frame pointers); the game's
      # own leaks are checked by the headless runs in KestrinTests.
      ENVIRONMENT "WF_DISPLAY_TEST=1;WF_EXPECT_FRAME=${frame};ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
      # Two minutes under the thread checker on a busy machine.
      TIMEOUT 600)
  endforeach()
endif()

# Losing the X display while the game runs ends the game instead of hanging it.
if(WF_X_SERVER AND TARGET wrenfield)
  add_test(NAME game_lost_display
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/lost_display.sh $<TARGET_FILE:wrenfield> ${CMAKE_BINARY_DIR}/data)
  set_tests_properties(game_lost_display PROPERTIES
    LABELS display
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
    TIMEOUT 60)
endif()

# A course asked for on the command line: hole 1 from its first tee.
if(WF_X_SERVER AND TARGET KestrinTests)
  add_test(NAME course_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=CourseDisplay.TheCourseOption*)
  set_tests_properties(course_display PROPERTIES
    # The course loaded straight from the command line runs the loading and
    # sound threads of the headless whole-game runs, which the thread-checking
    # build keeps: it leaves this one out.
    LABELS "display;tsan_repeat"
    COST 100
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    # The whole game under ThreadSanitizer, beside the rest of the suite, has
    # taken over three minutes to load the course and draw its frames.
    TIMEOUT 900)
endif()

# Hole 1's flag at the end of the opening fly-by: the pole on its green and
# the cloth downwind of it for the round's wind.
if(WF_X_SERVER AND TARGET KestrinTests)
  add_test(NAME flag_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=FlagDisplay.*)
  set_tests_properties(flag_display PROPERTIES
    # One whole-game run of 75 frames, on the threads of course_display's
    # run: the thread-checking build leaves it out.
    LABELS "display;tsan_repeat"
    COST 100
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 900)
endif()

# The crowd of hole 1 in the running game, and the crowd switch.
if(WF_X_SERVER AND TARGET KestrinTests)
  add_test(NAME crowd_display
    COMMAND ${WF_WITH_X_SERVER} 1280x720x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=CrowdDisplay.*)
  set_tests_properties(crowd_display PROPERTIES
    # Three (or one long) whole-game runs: minutes under the sanitizers, which
    # the other display tests already take through the whole game.
    LABELS "display;long"
    COST 100
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 900)
endif()

# The road from the start screen to a round on brookmoor and back, the game
# driven by real key presses (xdotool) and its state read between frames.
find_program(WF_XDOTOOL xdotool)
if(WF_X_SERVER AND WF_XDOTOOL AND TARGET KestrinTests)
  # The save the road leaves is read back with the save tool.
  add_dependencies(KestrinTests savetool)
  target_compile_definitions(KestrinTests PRIVATE WF_SAVETOOL_EXE="$<TARGET_FILE:savetool>")
  add_test(NAME game_road_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=GameRoadDisplay.*)
  set_tests_properties(game_road_display PROPERTIES
    # Two whole-game runs: minutes under the sanitizers, which the other
    # display tests already take through the whole game.
    LABELS "display;long"
    COST 100
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 900)
endif()

# The online lobby in the running game: hosting from the online menu, keys
# typed with xdotool, the lobby's data read back between frames.
if(WF_X_SERVER AND WF_XDOTOOL AND TARGET KestrinTests)
  add_test(NAME game_lobby_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=GameLobbyDisplay.*)
  set_tests_properties(game_lobby_display PROPERTIES
    # One whole-game run: the other display tests already take the whole
    # game through the sanitizers.
    LABELS "display;long"
    COST 100
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 600)
endif()

# The player slots in the running game: the keyboard and a virtual pad take
# two slots, the pad's typed through SDL's virtual joystick, and the two
# players go on to the course selection; the slots read back between frames.
if(WF_X_SERVER AND WF_XDOTOOL AND TARGET KestrinTests)
  add_test(NAME game_slots_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=GameSlotsDisplay.*)
  set_tests_properties(game_slots_display PROPERTIES
    # One whole-game run through the front end: the other display tests
    # already take the whole game through the sanitizers.
    LABELS "display;long"
    COST 50
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 600)
endif()

# The developer menu in the running game: F9 through the menu library's key,
# the pages walked with typed keys and read back between frames.
if(WF_X_SERVER AND WF_XDOTOOL AND TARGET KestrinTests)
  add_test(NAME game_devmenu_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=GameDevMenuDisplay.*)
  set_tests_properties(game_devmenu_display PROPERTIES
    # One short whole-game run.
    # The developer menu's pages draw on the main thread; the game's threads
    # are those of game_display, which the thread-checking build keeps.
    LABELS "display;tsan_repeat"
    COST 50
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 300)
endif()

# The menus' demonstration screens in the running game: their styles read
# back from the window, keys and the pointer typed with xdotool.
if(WF_X_SERVER AND WF_XDOTOOL AND TARGET KestrinTests)
  add_test(NAME game_menus_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=GameMenusDisplay.*)
  set_tests_properties(game_menus_display PROPERTIES
    # One short whole-game run that never leaves the front end. Its threads
    # are game_display's, and its timed waits (the credits' scroll to their
    # end) outlast the thread checker's pace: that build leaves it out.
    LABELS "display;tsan_repeat"
    COST 50
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 300)
endif()

# The options in the running game: audio, visuals and customise changed
# with typed keys and kept; the save (read with the save tool) and the
# written "config.ini" read back once the game has quit.
if(WF_X_SERVER AND WF_XDOTOOL AND TARGET KestrinTests)
  add_test(NAME game_settings_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=GameSettingsDisplay.*)
  set_tests_properties(game_settings_display PROPERTIES
    # One short whole-game run that never leaves the front end, on the
    # threads of game_display: the thread-checking build leaves it out.
    LABELS "display;tsan_repeat"
    COST 50
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 300)
endif()

# The first tee of a round after its fly-by: fixed pixels of sky, fairway,
# trees and the HUD keep their colours.
if(WF_X_SERVER AND TARGET KestrinTests)
  add_test(NAME course_tee_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=CourseDisplay.TheFirstTee*)
  set_tests_properties(course_tee_display PROPERTIES
    # One whole-game run of 130 frames: the other display tests already take
    # the whole game through the sanitizers.
    LABELS "display;long"
    COST 100
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 600)
endif()

# The device settings dialog in the running game with the developer menu on:
# F2 typed with xdotool, the dialog read back over the frame, Escape.
if(WF_X_SERVER AND WF_XDOTOOL AND TARGET KestrinTests)
  add_test(NAME game_devicedialog_display
    COMMAND ${WF_WITH_X_SERVER} 1280x800x24
            $<TARGET_FILE:KestrinTests> --gtest_filter=GameDeviceDialogDisplay.*)
  set_tests_properties(game_devicedialog_display PROPERTIES
    # One short whole-game run.
    LABELS "display"
    COST 50
    ENVIRONMENT "WF_DISPLAY_TEST=1;ASAN_OPTIONS=detect_leaks=0;TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/Kestrin/Main/tsan.supp"
    TIMEOUT 300)
endif()
