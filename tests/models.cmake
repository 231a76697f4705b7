# The model tests' fixture: model data of every version, written by asttool
# from its description into build/testdata/PXModel.
if(TARGET PXLibTests AND TARGET asttool)
  set(_src ${CMAKE_CURRENT_LIST_DIR}/PXLib/PXModel/Models.txt)
  set(_out ${CMAKE_BINARY_DIR}/testdata/PXModel/Models.ast)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testdata/PXModel
    COMMAND asttool build ${_src} ${_out}
    DEPENDS asttool ${_src}
    COMMENT "Model test data")
  add_custom_target(model_test_data DEPENDS ${_out})
  add_dependencies(PXLibTests model_test_data)
endif()
