# The game's fixed records: rules, player and shot records. The seeds are
# the three default images and one record of each with every field set.
wf_fuzzer(fuzz_game_records ${CMAKE_CURRENT_SOURCE_DIR}/GameRecordsFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/game_records Game)
# Received session messages: every registered record read out of arbitrary
# bytes through a view buffer, and the shot message handed on to the game's
# shot list. Seeds: one image of each, and a short one.
wf_fuzzer(fuzz_net_messages ${CMAKE_CURRENT_SOURCE_DIR}/NetMessagesFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/net_messages Game)
# The save image reader (a small chunk registry) and the database loaders
# and content list; the first byte picks the reader. Seeds: a valid small
# image and five damaged forms of it made by `savetool seeds`, and a short
# file of each database form.
wf_fuzzer(fuzz_save_game ${CMAKE_CURRENT_SOURCE_DIR}/SaveGameFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/save_game Game)
# The power-bar speed file: every cell must stay a finite positive number.
# Seeds: the demo file, one with bad cells and one cut short.
wf_fuzzer(fuzz_powerbar_speeds ${CMAKE_CURRENT_SOURCE_DIR}/PowerbarSpeedsFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/powerbar_speeds Game)
# The appearance database's loader, merging each input over the last ones,
# and the selection's lookups over what it read. Seeds: the demo file, a
# file of every attribute, one with over twelve options and variations and
# one with texts over their fields.
wf_fuzzer(fuzz_appearance ${CMAKE_CURRENT_SOURCE_DIR}/AppearanceFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/appearance Game)
# The sound mix file and the level lookups over what it read. Seeds: the demo
# file, one with blocks of the same prefix, bus levels and odd numbers, and
# one cut short.
wf_fuzzer(fuzz_sound_mix ${CMAKE_CURRENT_SOURCE_DIR}/SoundMixFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/sound_mix Game)
# A commentary table's reader and the requests of every category over what
# it read. Seeds: rows of each kind (heading, quoted, short), UTF-16 in both
# byte orders with a long cue, and an over-long row and one of many cells.
wf_fuzzer(fuzz_commentary_table ${CMAKE_CURRENT_SOURCE_DIR}/CommentaryTableFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/commentary_table Game)
# Received commands at a live comms component: any bytes as each registered
# message's command, at a host and at a client. Seeds: a sound rules record
# at the host and a short player-settings command at a client.
wf_fuzzer(fuzz_live_receive ${CMAKE_CURRENT_SOURCE_DIR}/LiveReceiveFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/live_receive Game)
# The credits list reader (16-bit text with its mark, headings, ":key:"
# lines, pairing into rows). Seeds: the demo list, one without its mark and
# one of odd length.
wf_fuzzer(fuzz_credits ${CMAKE_CURRENT_SOURCE_DIR}/CreditsFuzz.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/corpus/credits Game)
