# Speaks the commentary: run as `cmake -P` by data/commentary.cmake with
#   TOOL     commentarytool      SNDBANK  sndbank
#   TABLES   the tables' folder   OUT      the game's data folder
#   WORK     a scratch folder outside it
# Every cue the tables name, and "HOLE1_TEE" for the audio screen, becomes
# two takes, NAME1 and NAME2, spoken by espeak-ng in its speaker's voice
# (two voices) and encoded by oggenc into Sound/ENG; sndbank then writes the
# bank "Sound/ENG/COMMENTARY_ENG" of OGG effects on channel 3.
foreach(_var TOOL SNDBANK TABLES OUT WORK)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "CommentarySpeech: ${_var} is not set")
  endif()
endforeach()
find_program(ESPEAK espeak-ng)
find_program(OGGENC oggenc)
if(NOT ESPEAK OR NOT OGGENC)
  message(FATAL_ERROR "The commentary needs espeak-ng and oggenc (Debian: espeak-ng, vorbis-tools; scripts/install-deps.sh)")
endif()

file(GLOB _tables ${TABLES}/*.csv)
execute_process(COMMAND ${TOOL} check ${_tables} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "The commentary tables have rows the game would drop")
endif()
execute_process(COMMAND ${TOOL} lines ${_tables} RESULT_VARIABLE _rc OUTPUT_VARIABLE _lines)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "commentarytool lines failed")
endif()
string(APPEND _lines "HOLE1_TEE\t0\tAnd here we are on the first tee.\n")

# The voice of each speaker (Comm 1, Comm 2, QW), and each take's speed and pitch.
set(_voices en-gb+m3 en-gb+f3 en-gb+m3)
set(_speeds 165 150)
set(_pitches 45 55)

file(MAKE_DIRECTORY ${OUT}/Sound/ENG ${WORK})
set(_bank "")
string(REPLACE "\n" ";" _lines "${_lines}")
foreach(_line IN LISTS _lines)
  if(_line STREQUAL "")
    continue()
  endif()
  if(NOT _line MATCHES "^([A-Za-z0-9_]+)\t([0-2])\t(.*)$")
    message(FATAL_ERROR "Not a commentary line: ${_line}")
  endif()
  set(_cue ${CMAKE_MATCH_1})
  set(_speaker ${CMAKE_MATCH_2})
  set(_text "${CMAKE_MATCH_3}")
  list(GET _voices ${_speaker} _voice)
  foreach(_take 1 2)
    math(EXPR _i "${_take} - 1")
    list(GET _speeds ${_i} _speed)
    list(GET _pitches ${_i} _pitch)
    set(_ogg ${OUT}/Sound/ENG/${_cue}${_take}.ogg)
    # The text goes as one argument, never through a shell.
    execute_process(
      COMMAND ${ESPEAK} -v ${_voice} -s ${_speed} -p ${_pitch} --stdout "${_text}"
      COMMAND ${OGGENC} -Q -q 1 -o ${_ogg} -
      RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "Speaking ${_cue}${_take} failed")
    endif()
    string(APPEND _bank "effect ${_cue}${_take} OGG\nvar OGGFILE 0x20 - Sound/ENG/${_cue}${_take}\nvar CHANNEL 0 CHAN 3\n")
  endforeach()
endforeach()
file(WRITE ${WORK}/COMMENTARY_ENG.txt "${_bank}")
execute_process(COMMAND ${SNDBANK} ${WORK}/COMMENTARY_ENG.txt ${OUT}/Sound/ENG/COMMENTARY_ENG.EID RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "sndbank failed on the commentary bank")
endif()
