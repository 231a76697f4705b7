# The remote client against tools/debughost run as its own process; the
# recording it writes is read back through its file reader.
if(TARGET PXLibTests AND TARGET debughost)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/PXLib/PXComm/DebugHostTests.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS WF_DEBUGHOST="$<TARGET_FILE:debughost>")
  target_link_libraries(PXLibTests PRIVATE DebugHostRecording)
  add_dependencies(PXLibTests debughost)
endif()
# A whole round recorded through debughost and played back.
if(TARGET KestrinTests AND TARGET debughost)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/Kestrin/Main/ReplayTests.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS WF_DEBUGHOST="$<TARGET_FILE:debughost>")
  add_dependencies(KestrinTests debughost)
endif()
# The sound manager's banks in a recorded run and its playback.
if(TARGET GameTests AND TARGET debughost)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/Game/Sound/SoundBankReplayTests.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS WF_DEBUGHOST="$<TARGET_FILE:debughost>")
  add_dependencies(GameTests debughost)
endif()
