# Movies: a frame decoded and copied into its texture (GetFrame + CopyFrame)
# for a 1280 x 720 24-bit and a 640 x 480 16-bit movie on the null device,
# against a plain read-and-convert loop over the same files.
wf_benchmark(fmv_bench ${CMAKE_CURRENT_LIST_DIR}/FmvBench.cpp PXLib AviBars)
