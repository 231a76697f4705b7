# Shader compile time per vertex+pixel pair, cold and from the cache.
wf_benchmark(shader_compile_bench ${CMAKE_CURRENT_SOURCE_DIR}/ShaderCompileBench.cpp Platform)
target_sources(shader_compile_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/Platform/Shader/ShaderTestUtil.cpp)
target_include_directories(shader_compile_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
