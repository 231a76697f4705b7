# Sound: the platform file, effect banks, cue engine files and Ogg Vorbis
# streams, all written by soundtool from the list in Sound/sounds.txt.
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Sound)
file(GLOB _sound_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Sound/*.txt)
add_custom_command(OUTPUT ${WF_DATA_DIR}/Sound/sound.stamp
  COMMAND soundtool build ${CMAKE_CURRENT_SOURCE_DIR}/Sound/sounds.txt ${CMAKE_CURRENT_SOURCE_DIR}/Sound ${WF_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${WF_DATA_DIR}/Sound/sound.stamp
  DEPENDS soundtool ${_sound_sources}
  COMMENT "Sound banks and streams")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Sound/sound.stamp)
