# The demo looks: the golfer's seven part models in two options each
# (modelgen's look_<part>_<option>, one model a file under Parts/), the
# variations' texture files (Parts/tex_<part>_<option>_<variation>: one
# plain-coloured bitmap each; the red top also carries a normal map "_n",
# which the baker skips), the preset characters' model and texture files
# (Skins/preset_<id>, Skins/preset_<id>_tex) and the front end's idle graph
# (Anims/FrontEnd_Anims.ast: state graph "root" with the state "Idle", loaded
# into "//Animation/fe").
foreach(_part ${WF_LOOK_PARTS})
  foreach(_option 1 2)
    wf_model_file(Parts/look_${_part}_${_option}.ast look_${_part}_${_option}=look_${_part}_${_option})
  endforeach()
endforeach()
foreach(_id 1 2 14)
  wf_model_file(Skins/preset_${_id}.ast preset_${_id}=golfer)
endforeach()

set(_look_bmaps ${CMAKE_BINARY_DIR}/data-src/look)
file(MAKE_DIRECTORY ${_look_bmaps})
# <file>:<bitmap>=<RRGGBBAA>[,<bitmap>=<RRGGBBAA>...]
set(_look_textures
  tex_top_1_1:tex_top_1_1=E03030FF,tex_top_1_1_n=8080FFFF
  tex_top_1_2:tex_top_1_2=3050E0FF
  tex_top_2_1:tex_top_2_1=30A040FF
  tex_top_2_2:tex_top_2_2=E0D030FF
  tex_head_1_1:tex_head_1_1=604020FF
  tex_head_1_2:tex_head_1_2=202020FF
  tex_head_2_1:tex_head_2_1=E0C070FF
  tex_head_2_2:tex_head_2_2=B04020FF
  tex_glove_1_1:tex_glove_1_1=F0F0F0FF
  tex_glove_1_2:tex_glove_1_2=303030FF
  tex_trousers_1_1:tex_trousers_1_1=707070FF
  tex_trousers_1_2:tex_trousers_1_2=203060FF
  tex_trousers_2_1:tex_trousers_2_1=B0A070FF
  tex_trousers_2_2:tex_trousers_2_2=E0E0E0FF
  tex_shoes_1_1:tex_shoes_1_1=503020FF
  tex_sleeves_1_1:tex_sleeves_1_1=F0F0F0FF
  tex_hand_1_1:tex_hand_1_1=FFFFFFFF)
foreach(_id 1 2 14)
  list(APPEND _look_textures Skins/preset_${_id}_tex:preset_${_id}_tex=C0C0C0FF)
endforeach()
foreach(_entry ${_look_textures})
  string(REPLACE ":" ";" _pair ${_entry})
  list(GET _pair 0 _file)
  list(GET _pair 1 _bitmaps)
  if(NOT _file MATCHES "/")
    set(_file Parts/${_file})
  endif()
  string(REPLACE "," ";" _bitmaps ${_bitmaps})
  set(_descs "")
  foreach(_bitmap ${_bitmaps})
    string(REPLACE "=" ";" _b ${_bitmap})
    list(GET _b 0 _name)
    list(GET _b 1 _colour)
    set(_desc ${_look_bmaps}/${_name}.bmap)
    file(WRITE ${_desc}.new "name ${_name}\nsize 8 8\nfill ${_colour}\nformat a8r8g8b8\nfilter Bilinear\n")
    file(COPY_FILE ${_desc}.new ${_desc} ONLY_IF_DIFFERENT)
    list(APPEND _descs ${_desc})
  endforeach()
  get_filename_component(_dir ${WF_DATA_DIR}/${_file}.ast DIRECTORY)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/${_file}.ast
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND bitmaptool ${WF_DATA_DIR}/${_file}.ast ${_descs}
    DEPENDS bitmaptool ${_descs}
    COMMENT "Look textures ${_file}")
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/${_file}.ast)
endforeach()

set(_fe_anims ${WF_DATA_DIR}/Anims/FrontEnd_Anims.ast)
set(_fe_graphs ${CMAKE_CURRENT_SOURCE_DIR}/Anims/frontend_graphs.txt)
add_custom_command(OUTPUT ${_fe_anims}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WF_DATA_DIR}/Anims
  COMMAND modeltool anim ${WF_MODEL_SOURCES_DIR}/golfer_anims.gltf ${_fe_anims} --name FrontEnd_Anims
  COMMAND graphtool build ${_fe_graphs} ${_fe_anims}
  DEPENDS modeltool graphtool ${WF_MODEL_SOURCES_DIR}/golfer_anims.gltf ${_fe_graphs}
  COMMENT "Front-end animations Anims/FrontEnd_Anims.ast")
list(APPEND WF_DATA_OUTPUTS ${_fe_anims})
