# Menu tables: a frame of a sorted 48-row table with sliders and animated
# buttons, and the table's text sort against std::sort.
wf_benchmark(menutable_bench ${CMAKE_CURRENT_LIST_DIR}/MenuTableBench.cpp PXLib)
