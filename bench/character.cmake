# The golfer characters on headless GL: a custom bake against a preset model
# load, the preview frame against a world-pass draw of the same model.
wf_benchmark(character_bench ${CMAKE_CURRENT_LIST_DIR}/CharacterBench.cpp Game)
target_compile_definitions(character_bench PRIVATE WF_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/data")
