# The sound layer's parsers: the cue engine's three files (seeds: a settings
# file, a wave bank and a sound bank from soundtool) and the Ogg Vorbis
# decoder (seed: a 0.2-second mono stream from soundtool).
wf_fuzzer(fuzz_sound_cues ${CMAKE_CURRENT_SOURCE_DIR}/SoundCueFilesFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/sound_cues Platform)
wf_fuzzer(fuzz_sound_vorbis ${CMAKE_CURRENT_SOURCE_DIR}/SoundVorbisFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/sound_vorbis PXLib)
# Effect banks and the platform file through the sound system's loader, over a
# temporary data folder made with SoundWriter (seeds: demo banks from sndbank,
# the demo "PC.PXF").
wf_fuzzer(fuzz_sound_eid ${CMAKE_CURRENT_SOURCE_DIR}/SoundEidFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/sound_eid PXLib SoundWriter)
wf_fuzzer(fuzz_sound_pxf ${CMAKE_CURRENT_SOURCE_DIR}/SoundPxfFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/sound_pxf PXLib SoundWriter)
