# Start-up data: the key table, the start-up screen list and its pictures,
# the engine's default bitmaps, the engine messages and the shell's text tables (English).
set(_startup_out ${WF_DATA_DIR}/startup)
file(MAKE_DIRECTORY ${_startup_out} ${WF_DATA_DIR}/Orvane ${WF_DATA_DIR}/text/frontend ${WF_DATA_DIR}/text/trc
     ${WF_DATA_DIR}/text/credits)

# The pictures are PNG files drawn by a small generator, made into bitmap
# assets by bitmaptool from the descriptions next to their use.
set(_pictures ${CMAKE_BINARY_DIR}/pictures)
file(MAKE_DIRECTORY ${_pictures})
find_package(PNG REQUIRED)
add_executable(wf_mkpicture ${CMAKE_CURRENT_SOURCE_DIR}/startup/mkpicture.cpp)
target_compile_options(wf_mkpicture PRIVATE ${WF_WARNINGS})
target_include_directories(wf_mkpicture PRIVATE ${WF_INCLUDE_ROOTS})
# PXLib for the engine's .bmp writer, the one screenshots use.
target_link_libraries(wf_mkpicture PRIVATE PNG::PNG PXLib)
set_target_properties(wf_mkpicture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

foreach(_copy px.reg:px.reg en.txt:startup/en.txt)
  string(REPLACE ":" ";" _pair ${_copy})
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/${_to}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/startup/${_from} ${WF_DATA_DIR}/${_to}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/startup/${_from})
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/${_to})
endforeach()

# The display settings file the screen reads at start-up.
add_custom_command(OUTPUT ${WF_DATA_DIR}/Config.ini
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/Config.ini ${WF_DATA_DIR}/Config.ini
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Config.ini)
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Config.ini)

# Bitmap assets: <asset file in the data folder>:<description>:<picture>:<style>.
foreach(_bitmap startup/logo_wrenfield:startup/logo_wrenfield.bmap:logo_wrenfield.png:wrenfield
                startup/logo_course:startup/logo_course.bmap:logo_course.png:course
                Orvane/Default:Orvane/Default.bmap:default.png:white)
  string(REPLACE ":" ";" _parts ${_bitmap})
  list(GET _parts 0 _asset)
  list(GET _parts 1 _description)
  list(GET _parts 2 _png)
  list(GET _parts 3 _style)
  add_custom_command(OUTPUT ${_pictures}/${_png}
    COMMAND wf_mkpicture ${_pictures}/${_png} ${_style}
    DEPENDS wf_mkpicture
    COMMENT "Picture ${_png}")
  add_custom_command(OUTPUT ${WF_DATA_DIR}/${_asset}.ast
    COMMAND bitmaptool -I ${_pictures} ${WF_DATA_DIR}/${_asset}.ast ${CMAKE_CURRENT_SOURCE_DIR}/${_description}
    DEPENDS bitmaptool ${_pictures}/${_png} ${CMAKE_CURRENT_SOURCE_DIR}/${_description}
    COMMENT "Bitmap asset ${_asset}")
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/${_asset}.ast)
endforeach()

# The renderer's plain white and black textures are image files.
foreach(_plain White:white Black:black)
  string(REPLACE ":" ";" _pair ${_plain})
  list(GET _pair 0 _name)
  list(GET _pair 1 _style)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/Orvane/${_name}.tga
    COMMAND wf_mkpicture ${WF_DATA_DIR}/Orvane/${_name}.tga ${_style}
    DEPENDS wf_mkpicture
    COMMENT "Image file Orvane/${_name}.tga")
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Orvane/${_name}.tga)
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

# The credits list: 16-bit little-endian text with its byte-order mark,
# written by textc from its UTF-8 source.
add_custom_command(OUTPUT ${WF_DATA_DIR}/credits.txt
  COMMAND textc utf16 ${CMAKE_CURRENT_SOURCE_DIR}/text/credits/credits_en.txt ${WF_DATA_DIR}/credits.txt
  DEPENDS textc ${CMAKE_CURRENT_SOURCE_DIR}/text/credits/credits_en.txt
  COMMENT "Credits list")
list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/credits.txt)

# Movies made by the movie tool: the start-up list's movie item (3 s of
# colour bars numbered by frame, with a tone) and a short silent test movie.
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Movies)
foreach(_movie "startup/intro.avi;--size;160x120;--bits;16;--fps;30;--frames;90;--tone;440"
               "Movies/test.avi;--size;64x48;--bits;24;--fps;30;--frames;60")
  list(GET _movie 0 _file)
  list(SUBLIST _movie 1 -1 _options)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/${_file}
    COMMAND avitool make ${WF_DATA_DIR}/${_file} ${_options}
    DEPENDS avitool
    COMMENT "Movie ${_file}")
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/${_file})
endforeach()

# Training's four lesson movies (3 s of numbered colour bars) and their
# subtitle lines, "Subtitles/<language>/<lesson>/<lesson>.txt".
file(MAKE_DIRECTORY ${WF_DATA_DIR}/Tutorial)
foreach(_lesson tuta tutb tutc tutd)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/Tutorial/${_lesson}.avi
    COMMAND avitool make ${WF_DATA_DIR}/Tutorial/${_lesson}.avi --size 160x120 --bits 24 --fps 30 --frames 90
    DEPENDS avitool
    COMMENT "Lesson movie ${_lesson}")
  set(_subtitles Subtitles/engb/${_lesson}/${_lesson}.txt)
  add_custom_command(OUTPUT ${WF_DATA_DIR}/${_subtitles}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/${_subtitles} ${WF_DATA_DIR}/${_subtitles}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_subtitles})
  list(APPEND WF_DATA_OUTPUTS ${WF_DATA_DIR}/Tutorial/${_lesson}.avi ${WF_DATA_DIR}/${_subtitles})
endforeach()
