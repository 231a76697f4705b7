# Text: layout and plotting of a frame's HUD strings against FreeType's layout.
find_package(Freetype REQUIRED)
wf_benchmark(font_bench ${CMAKE_CURRENT_LIST_DIR}/FontBench.cpp PXLib Freetype::Freetype)
target_compile_definitions(font_bench PRIVATE WF_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/data")
add_dependencies(font_bench demo_data)
