# The credits list reader against iconv and a line split of the same file.
wf_benchmark(credits_bench ${CMAKE_CURRENT_LIST_DIR}/CreditsBench.cpp Game)
