# Demo trees: each data/Trees/<name>.tree source becomes Arbor/Trees/<name>.atr.
file(GLOB WF_TREE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Trees/*.tree)
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Arbor/Trees)
foreach(src ${WF_TREE_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  set(out ${WF_DATA_DIR}/Arbor/Trees/${name}.atr)
  add_custom_command(OUTPUT ${out}
    COMMAND treetool build ${src} ${out}
    DEPENDS treetool ${src}
    COMMENT "Building tree ${name}.atr")
  list(APPEND WF_DATA_OUTPUTS ${out})
endforeach()
