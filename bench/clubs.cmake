# Clubs: the carry search the computer golfers call, and the whole start-up
# calibration of the demo club set.
wf_benchmark(clubs_bench ${CMAKE_CURRENT_SOURCE_DIR}/ClubsBench.cpp Core)
