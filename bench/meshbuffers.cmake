# Mesh device forms: CPU per mesh draw on the null device against the same device calls alone.
wf_benchmark(meshbuffers_bench ${CMAKE_CURRENT_LIST_DIR}/MeshBuffersBench.cpp PXLib)
