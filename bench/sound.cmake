# Sound: the mix of 32 cue voices against real time, and the stream decoder
# against libvorbisfile on the same 60-second file.
pkg_check_modules(WF_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
wf_benchmark(SoundBench ${CMAKE_CURRENT_LIST_DIR}/SoundBench.cpp PXLib SoundWriter PkgConfig::WF_VORBISFILE)
target_compile_definitions(SoundBench PRIVATE WF_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/data")
# The sound manager's frame with 256 cues, the ambience and the crowd, as a
# share of the sound system's Update; engine-heap claims per PlayCue.
wf_benchmark(SoundManagerBench ${CMAKE_CURRENT_LIST_DIR}/SoundManagerBench.cpp Game)
target_compile_definitions(SoundManagerBench PRIVATE WF_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/data")
# The commentator: PlayCategory over 5,000 lines against the same conditions
# pre-parsed, and the putt reading against the golf core's own putt.
wf_benchmark(CommentaryBench ${CMAKE_CURRENT_LIST_DIR}/CommentaryBench.cpp Game)
