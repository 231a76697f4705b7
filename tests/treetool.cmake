# The tree tests build their fixture trees with treetool and compare its
# output with the shipped trees: the tool must exist before they run.
if(TARGET ArborTests AND TARGET treetool)
  add_dependencies(ArborTests treetool)
endif()
