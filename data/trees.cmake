# Demo trees: each data/Trees/<name>.tree source becomes Arbor/Trees/<name>.atr:
# treetool compiles it, then treeatlas draws every tree's billboard images into
# the forest's atlases, packs the trees' leaf and frond pictures into one leaf
# map, makes the self-shadow map (after the trees' maps below) and writes the
# tree again with its coordinates in those maps.
file(GLOB WF_TREE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Trees/*.tree)
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Arbor/Trees ${CMAKE_BINARY_DIR}/data-src/trees)
set(WF_TREE_COMPILED "")
set(WF_TREE_FILES "")
foreach(src ${WF_TREE_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  set(compiled ${CMAKE_BINARY_DIR}/data-src/trees/${name}.atr)
  add_custom_command(OUTPUT ${compiled}
    COMMAND treetool build ${src} ${compiled}
    DEPENDS treetool ${src}
    COMMENT "Building tree ${name}.atr")
  list(APPEND WF_TREE_COMPILED ${compiled})
  list(APPEND WF_TREE_FILES ${WF_DATA_DIR}/Arbor/Trees/${name}.atr)
endforeach()

# Their textures, made by texgen next to the trees: each tree's bark diffuse,
# detail and normal maps (the names its map bank gives) and the leaf and
# frond cut-outs its map bank names.
set(WF_TREE_TEXTURES
  "bark_diffuse 256 256 11 bark_broadleaf.png" "bark_detail 128 128 12 bark_broadleaf_detail.png"
  "bark_normal 256 256 11 bark_broadleaf_normal.png"
  "bark_diffuse 256 256 21 bark_conifer.png" "bark_detail 128 128 22 bark_conifer_detail.png"
  "bark_normal 256 256 21 bark_conifer_normal.png"
  "bark_diffuse 256 256 31 bark_palm.png" "bark_detail 128 128 32 bark_palm_detail.png"
  "bark_normal 256 256 31 bark_palm_normal.png"
  "bark_diffuse 128 128 41 bark_sapling.png" "bark_detail 128 128 42 bark_sapling_detail.png"
  "bark_normal 128 128 41 bark_sapling_normal.png"
  "bark_diffuse 128 128 51 bark_shrub.png" "bark_detail 128 128 52 bark_shrub_detail.png"
  "bark_normal 128 128 51 bark_shrub_normal.png"
  "leaf 128 128 61 oak_leaf.png" "leaf 128 128 62 oak_leaf_autumn.png" "leaf 64 128 63 needles.png"
  "leaf 128 128 64 palm_leaf.png" "leaf 128 256 65 palm_frond.png" "leaf 128 128 66 sapling_leaf.png"
  "leaf 128 128 67 shrub_leaf.png")
foreach(entry ${WF_TREE_TEXTURES})
  separate_arguments(args UNIX_COMMAND "${entry}")
  list(GET args 4 file)
  list(SUBLIST args 0 4 params)
  set(out ${WF_DATA_DIR}/Arbor/Trees/${file})
  add_custom_command(OUTPUT ${out}
    COMMAND texgen ${params} ${out}
    DEPENDS texgen
    COMMENT "Making tree texture ${file}")
  # brookmoor's trees read their maps beside them.
  set(env ${WF_DATA_DIR}/environments/brookmoor/Arbors/${file})
  add_custom_command(OUTPUT ${env}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${out} ${env}
    DEPENDS ${out})
  list(APPEND WF_DATA_OUTPUTS ${out} ${env})
  list(APPEND WF_TREE_PICTURES ${out})
endforeach()

set(WF_TREE_ATLASES composite_map_diffuse_billboards.dds composite_map_normal_billboards.dds
    composite_map_diffuse_billboards_ls.dds composite_map_leaves.dds composite_map_self_shadow.dds)
list(TRANSFORM WF_TREE_ATLASES PREPEND ${WF_DATA_DIR}/Arbor/Trees/ OUTPUT_VARIABLE _atlas_files)
add_custom_command(OUTPUT ${WF_TREE_FILES} ${_atlas_files}
  COMMAND treeatlas ${WF_DATA_DIR}/Arbor/Trees ${WF_DATA_DIR}/Arbor/Trees ${WF_TREE_COMPILED}
  DEPENDS treeatlas ${WF_TREE_COMPILED} ${WF_TREE_PICTURES}
  COMMENT "Drawing the trees' billboard atlases, leaf map and self-shadow map")
list(APPEND WF_DATA_OUTPUTS ${WF_TREE_FILES} ${_atlas_files})
# brookmoor's forest reads the atlases beside its trees.
foreach(_atlas ${WF_TREE_ATLASES})
  set(env ${WF_DATA_DIR}/environments/brookmoor/Arbors/${_atlas})
  add_custom_command(OUTPUT ${env}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WF_DATA_DIR}/Arbor/Trees/${_atlas} ${env}
    DEPENDS ${WF_DATA_DIR}/Arbor/Trees/${_atlas})
  list(APPEND WF_DATA_OUTPUTS ${env})
endforeach()
