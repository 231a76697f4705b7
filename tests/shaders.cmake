# The GLSL checks of the shader tests call into glslang, which has no RTTI:
# keep UBSan's vptr check (asan preset) away from them.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/Platform/Shader/ShaderTestUtil.cpp
  PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
