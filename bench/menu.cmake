# Menus: a frame of 200 bound controls refreshed, laid out and drawn.
wf_benchmark(menu_bench ${CMAKE_CURRENT_LIST_DIR}/MenuBench.cpp PXLib)
# Menu documents: the loader's tokenizer and whole loads against TinyXML
# parsing the same bytes.
wf_benchmark(menuload_bench ${CMAKE_CURRENT_LIST_DIR}/MenuLoadBench.cpp PXLib tinyxml)
