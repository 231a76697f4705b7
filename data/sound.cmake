# Sound, made the way content is made: soundtool synthesises the demo sounds
# (WAV files for the cues, Ogg Vorbis streams for ambience and music), cuebank
# turns the WAV files into the cue engine's settings, wave banks and sound
# banks (Sound/cues.txt), sndbank each text into an effect bank or "PC.PXF".
set(_snd ${CMAKE_CURRENT_SOURCE_DIR}/Sound)
set(_waves ${CMAKE_BINARY_DIR}/sound_waves)  # outside the game's data folder
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Sound ${_waves})
add_custom_command(OUTPUT ${_waves}/waves.stamp
  COMMAND soundtool ${_snd}/waves.txt ${_waves}
  COMMAND ${CMAKE_COMMAND} -E touch ${_waves}/waves.stamp
  DEPENDS soundtool ${_snd}/waves.txt
  COMMENT "Synthesising the demo cue sounds")
add_custom_command(OUTPUT ${WF_DATA_DIR}/Sound/streams.stamp
  COMMAND soundtool ${_snd}/streams.txt ${WF_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${WF_DATA_DIR}/Sound/streams.stamp
  DEPENDS soundtool ${_snd}/streams.txt
  COMMENT "Synthesising the demo Ogg Vorbis streams")
add_custom_command(OUTPUT ${WF_DATA_DIR}/Sound/cues.stamp
  COMMAND cuebank ${_snd}/cues.txt ${_waves} ${WF_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${WF_DATA_DIR}/Sound/cues.stamp
  DEPENDS cuebank ${_snd}/cues.txt ${_waves}/waves.stamp
  COMMENT "Cue engine settings, wave banks and sound banks")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Sound/streams.stamp ${WF_DATA_DIR}/Sound/cues.stamp)
# Effect banks under the names the game asks for, and the platform file.
foreach(_bank BALL CLUBS CROWD AMBIENCE_BIRDS AMBIENCE_WEATHER AMBIENCE_GENERAL_OUTDOOR UI_GENERIC UI_HUD UI_MUSIC PC)
  if(_bank STREQUAL "PC")
    set(_out ${WF_DATA_DIR}/PC.PXF)
  else()
    set(_out ${WF_DATA_DIR}/Sound/${_bank}.EID)
  endif()
  add_custom_command(OUTPUT ${_out}
    COMMAND sndbank ${_snd}/${_bank}.txt ${_out}
    DEPENDS sndbank ${_snd}/${_bank}.txt
    COMMENT "Sound bank ${_bank}")
  list(APPEND WF_DATA_OUTPUTS ${_out})
endforeach()
# The cues' mix levels.
add_custom_command(OUTPUT ${WF_DATA_DIR}/Sound/MixConfig.xml
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_snd}/MixConfig.xml ${WF_DATA_DIR}/Sound/MixConfig.xml
  DEPENDS ${_snd}/MixConfig.xml)
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Sound/MixConfig.xml)
# The commentary tables, as they are (some UTF-16 with a byte-order mark).
file(GLOB _commentary_tables ${_snd}/CommentaryDB/*.csv)
foreach(_table ${_commentary_tables})
  get_filename_component(_name ${_table} NAME)
  add_custom_command(OUTPUT "${WF_DATA_DIR}/Sound/CommentaryDB/${_name}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_table}" "${WF_DATA_DIR}/Sound/CommentaryDB/${_name}"
    DEPENDS "${_table}")
  list(APPEND WF_DATA_OUTPUTS "${WF_DATA_DIR}/Sound/CommentaryDB/${_name}")
endforeach()
