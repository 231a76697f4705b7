# The tree tests run treeatlas on the demo trees: the tool must exist first.
if(TARGET ArborTests AND TARGET treeatlas)
  add_dependencies(ArborTests treeatlas)
  target_compile_definitions(ArborTests PRIVATE WF_TREEATLAS="$<TARGET_FILE:treeatlas>")
endif()
# The tool's leaf map packing and shade map are tested on their own too.
if(TARGET ArborTests AND TARGET TreeAtlasDraw)
  target_link_libraries(ArborTests PRIVATE TreeAtlasDraw)
endif()
