# The demo models of the data folder loaded end to end and checked against
# their glTF sources.
if(TARGET PXLib AND TARGET modeltool AND TARGET modelgen)
  wf_model_data_test(ModelLoadTests ${CMAKE_CURRENT_LIST_DIR}/models/ModelLoadTests.cpp PXLib)
endif()
