# The live comms component's send to three remote players over local
# connections against the local comms component's send.
wf_benchmark(live_comms_bench ${CMAKE_CURRENT_LIST_DIR}/LiveCommsBench.cpp Game)
