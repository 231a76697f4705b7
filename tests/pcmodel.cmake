# The platform model tests' cube: modelgen's glTF through modeltool into
# build/testdata/PCModel/cube.ast.
if(TARGET PXLibTests AND TARGET modeltool AND TARGET modelgen)
  set(_dir ${CMAKE_BINARY_DIR}/testdata/PCModel)
  add_custom_command(OUTPUT ${_dir}/cube.ast
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND modelgen ${_dir}
    COMMAND modeltool build ${_dir}/cube.gltf ${_dir}/cube.ast
    DEPENDS modelgen modeltool
    COMMENT "Platform model test cube")
  add_custom_target(pcmodel_test_data DEPENDS ${_dir}/cube.ast)
  add_dependencies(PXLibTests pcmodel_test_data)
endif()
