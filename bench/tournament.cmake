# The tournament's board: a hole step and a day end on 48 entries against a
# plain stable sort of the same records, and the start of a four-day field.
wf_benchmark(tournament_bench ${CMAKE_CURRENT_LIST_DIR}/TournamentBench.cpp Game)
