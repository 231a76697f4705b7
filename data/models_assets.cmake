# Model assets made by modeltool from the demo glTF sources (models.cmake).
# wf_model_file(<file under the data folder> <entry name>=<glTF source>... [OPTIONS <modeltool options>])
function(wf_model_file file)
  cmake_parse_arguments(PARSE_ARGV 1 _m "" "" "OPTIONS")
  set(_inputs "")
  set(_names "")
  set(_sources "")
  foreach(_pair ${_m_UNPARSED_ARGUMENTS})
    string(REPLACE "=" ";" _parts ${_pair})
    list(GET _parts 0 _name)
    list(GET _parts 1 _source)
    list(APPEND _inputs ${WF_MODEL_SOURCES_DIR}/${_source}.gltf)
    list(APPEND _names --name ${_name})
  endforeach()
  set(_out ${WF_DATA_DIR}/${file})
  get_filename_component(_dir ${_out} DIRECTORY)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND modeltool build ${_inputs} ${_out} ${_names} ${_m_OPTIONS}
    DEPENDS modeltool ${WF_MODEL_SOURCES}
    COMMENT "Models ${file}")
  set(WF_DATA_OUTPUTS ${WF_DATA_OUTPUTS} ${_out} PARENT_SCOPE)
endfunction()

wf_model_file(Models/StockObjects_models.ast golfball=golfball tee_object_01=tee_object_01
  OPTIONS --distances 10,30,100)
# The clubs the club table names ("clubs/<entry>"), each drawn by the demo
# club of its kind: woods by the driver, irons and wedges by the iron.
wf_model_file(Clubs/clubs_01_models.ast
  driver=club_driver driver_tour=club_driver wood_3=club_driver wood_5=club_driver rescue_3=club_driver
  iron_4=club_iron iron_5=club_iron iron_6=club_iron iron_7=club_iron iron_8=club_iron iron_9=club_iron
  wedge_pitching=club_iron wedge_sand=club_iron wedge_lob=club_iron putter=club_putter)
wf_model_file(Models/Flagstick_models.ast flagstick=flagstick)
wf_model_file(Models/Golfer_models.ast golfer=golfer)
wf_model_file(Models/TestCube_models.ast cube=cube OPTIONS --collision --swept-edges)
# The morphing square: weighted channels, and the same targets as vertex
# frames.
wf_model_file(Models/Morph_models.ast morph=morph)
wf_model_file(Models/MorphFrames_models.ast morph_frames=morph OPTIONS --vertex-frames)
