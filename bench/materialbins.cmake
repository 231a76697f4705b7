# 32 materials x 128 draws through the sort bins and the materials, against
# the same draws with every state set directly (null, recording and GL devices).
wf_benchmark(material_bins_bench ${CMAKE_CURRENT_LIST_DIR}/MaterialBinsBench.cpp PXLib)
