# The AVI reader: RIFF headers, stream formats, the index and the chunk walk,
# then frames and PCM of whatever opens.
wf_fuzzer(fuzz_avi ${CMAKE_CURRENT_LIST_DIR}/video/FuzzAvi.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_avi Platform)
