# Bytes from a peer on a command connection: framing, header checks, dispatch.
wf_fuzzer(fuzz_comm_framing ${CMAKE_CURRENT_LIST_DIR}/CommFramingFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_comm_framing
          PXLib)
# The debug host's recording file.
wf_fuzzer(fuzz_remote_recording ${CMAKE_CURRENT_LIST_DIR}/RemoteRecordingFuzz.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_remote_recording DebugHostRecording)
