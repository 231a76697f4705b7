# Menus: a frame of 200 bound controls refreshed, laid out and drawn.
wf_benchmark(menu_bench ${CMAKE_CURRENT_LIST_DIR}/MenuBench.cpp PXLib)
