# The demo models of the data folder loaded end to end and checked against
# their glTF sources.
if(TARGET PXLib AND TARGET modeltool AND TARGET modelgen)
  find_package(TinyGLTF REQUIRED)
  add_executable(ModelLoadTests ${CMAKE_CURRENT_LIST_DIR}/models/ModelLoadTests.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/common/SanitizerDefaults.cpp)
  target_include_directories(ModelLoadTests PRIVATE ${WF_INCLUDE_ROOTS} ${CMAKE_CURRENT_LIST_DIR}
                                                    ${CMAKE_CURRENT_LIST_DIR}/models)
  target_compile_options(ModelLoadTests PRIVATE ${WF_WARNINGS})
  target_link_libraries(ModelLoadTests PRIVATE PXLib TinyGLTF::TinyGLTF GTest::gtest GTest::gtest_main
                                               Threads::Threads)
  target_compile_definitions(ModelLoadTests PRIVATE WF_DATA_DIR="${CMAKE_BINARY_DIR}/data"
                                                    WF_MODEL_SOURCES_DIR="${CMAKE_BINARY_DIR}/data-src/models")
  add_dependencies(ModelLoadTests demo_data)
  gtest_discover_tests(ModelLoadTests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endif()
