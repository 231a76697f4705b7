# Animation trees: the unit tests also read the built demo tree "Anims".
if(TARGET PXLibTests AND TARGET demo_data)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/PXLib/PXAnim/PXAnimTreeTests.cpp
               ${CMAKE_CURRENT_LIST_DIR}/PXLib/PXAnimBlender/GolferGraphTests.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS WF_DATA_DIR="${CMAKE_BINARY_DIR}/data")
  add_dependencies(PXLibTests demo_data)
endif()
