# The PNG reader's tests compare with libpng's RGBA and build streams with zlib;
# screenshots (.bmp) are read back through bitmaptool's picture reader.
if(TARGET PXLibTests)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  target_link_libraries(PXLibTests PRIVATE PNG::PNG ZLIB::ZLIB)
  # Screenshots are read back with bitmaptool's picture reader.
  target_sources(PXLibTests PRIVATE ${CMAKE_SOURCE_DIR}/tools/bitmaptool/BitmapSource.cpp)
endif()
# The draw tests run bitmaptool and read its output back.
if(TARGET PXLibTests AND TARGET bitmaptool)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/PXLib/PXBitmap/PXBitmapDrawTests.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS WF_BITMAPTOOL="$<TARGET_FILE:bitmaptool>")
  add_dependencies(PXLibTests bitmaptool)
endif()
