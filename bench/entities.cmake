# Entity framework: control tick, message dispatch, name lookup, dead-entity deletion.
wf_benchmark(bench_entities ${CMAKE_CURRENT_LIST_DIR}/entities/EntitiesBench.cpp CoreGame)
