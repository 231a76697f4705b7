# Model assets made by modeltool from the demo glTF sources (models.cmake).
set(WF_STOCK_MODELS ${WF_DATA_DIR}/Models/StockObjects_models.ast)
add_custom_command(OUTPUT ${WF_STOCK_MODELS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Models
  COMMAND modeltool build ${WF_MODEL_SOURCES_DIR}/golfball.gltf ${WF_MODEL_SOURCES_DIR}/tee_object_01.gltf
          ${WF_STOCK_MODELS} --distances 10,30,100
  DEPENDS modeltool ${WF_MODEL_SOURCES}
  COMMENT "Stock object models Models/StockObjects_models.ast")
list(APPEND WF_DATA_OUTPUTS ${WF_STOCK_MODELS})
