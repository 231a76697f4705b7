# Model data of every version and reference entries to models.
wf_fuzzer(fuzz_model ${CMAKE_CURRENT_LIST_DIR}/ModelFuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_model PXLib)
# Vertex data with animation sections under a load hook, then copies,
# blends and element writes.
wf_fuzzer(fuzz_vertex_animation ${CMAKE_CURRENT_LIST_DIR}/VertexAnimationFuzz.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_vertex_animation PXLib ToolsCommon)
