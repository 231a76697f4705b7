# Session messages: comms send against the framework's own dispatch, and the
# message buffer against plain copies.
wf_benchmark(session_bench ${CMAKE_CURRENT_LIST_DIR}/SessionBench.cpp Game)
