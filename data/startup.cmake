# Start-up data: the key table, the start-up screen list and its pictures,
# the engine messages and the shell's text tables (English).
set(_startup_out ${WF_DATA_DIR}/startup)
file(MAKE_DIRECTORY ${_startup_out} ${WF_DATA_DIR}/Orvane ${WF_DATA_DIR}/text/frontend ${WF_DATA_DIR}/text/trc
     ${WF_DATA_DIR}/text/credits)

add_executable(wf_mklogo ${CMAKE_CURRENT_SOURCE_DIR}/startup/mklogo.cpp)
target_include_directories(wf_mklogo PRIVATE ${WF_INCLUDE_ROOTS})
target_compile_options(wf_mklogo PRIVATE ${WF_WARNINGS})
# The pictures go through the engine's own .bmp writer, the one screenshots use.
target_link_libraries(wf_mklogo PRIVATE PXLib)
set_target_properties(wf_mklogo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

foreach(_copy px.reg:px.reg en.txt:startup/en.txt)
  string(REPLACE ":" ";" _pair ${_copy})
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/${_to}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/startup/${_from} ${WF_DATA_DIR}/${_to}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/startup/${_from})
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/${_to})
endforeach()

foreach(_logo logo_wrenfield:0 logo_course:1)
  string(REPLACE ":" ";" _pair ${_logo})
  list(GET _pair 0 _name)
  list(GET _pair 1 _style)
  add_custom_command(OUTPUT ${_startup_out}/${_name}.bmp
    COMMAND wf_mklogo ${_startup_out}/${_name}.bmp ${_style}
    DEPENDS wf_mklogo
    COMMENT "Start-up picture ${_name}")
  list(APPEND WF_DATA_OUTPUTS ${_startup_out}/${_name}.bmp)
endforeach()

# Engine messages are NUL-separated records; the source has one per line.
add_custom_command(OUTPUT ${WF_DATA_DIR}/Orvane/English.txt
  COMMAND sh -c "tr '\\n' '\\000' < \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/Orvane/English.txt
          ${WF_DATA_DIR}/Orvane/English.txt
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Orvane/English.txt
  VERBATIM)
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Orvane/English.txt)

foreach(_table frontend trc credits)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/text/${_table}/en.dat
    COMMAND textc --lines build ${CMAKE_CURRENT_SOURCE_DIR}/text/${_table}/en.txt ${WF_DATA_DIR}/text/${_table}/en.dat
    DEPENDS textc ${CMAKE_CURRENT_SOURCE_DIR}/text/${_table}/en.txt
    COMMENT "Text table ${_table}/en")
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/text/${_table}/en.dat)
endforeach()
