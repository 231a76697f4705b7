# The commentary bank: commentarytool checks the tables and lists their lines,
# espeak-ng speaks each in two takes, oggenc encodes them and sndbank makes
# "Sound/ENG/COMMENTARY_ENG" (cmake/CommentarySpeech.cmake).
file(GLOB _commentary_speech_tables ${CMAKE_CURRENT_SOURCE_DIR}/Sound/CommentaryDB/*.csv)
add_custom_command(OUTPUT ${WF_DATA_DIR}/Sound/ENG/COMMENTARY_ENG.EID
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:commentarytool> -DSNDBANK=$<TARGET_FILE:sndbank>
          -DTABLES=${CMAKE_CURRENT_SOURCE_DIR}/Sound/CommentaryDB -DOUT=${WF_DATA_DIR} -DWORK=${CMAKE_BINARY_DIR}/commentary_speech
          -P ${CMAKE_SOURCE_DIR}/cmake/CommentarySpeech.cmake
  DEPENDS commentarytool sndbank ${_commentary_speech_tables} ${CMAKE_SOURCE_DIR}/cmake/CommentarySpeech.cmake
  VERBATIM
  COMMENT "Speaking the commentary")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Sound/ENG/COMMENTARY_ENG.EID)
