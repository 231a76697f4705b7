# The save file: machine and worker against plain file calls, and the
# main-thread part of a save.
find_package(ZLIB REQUIRED)
wf_benchmark(savegame_bench ${CMAKE_CURRENT_LIST_DIR}/SaveGameBench.cpp Game ZLIB::ZLIB)
