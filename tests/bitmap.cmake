# The PNG reader's tests compare with libpng's RGBA and build streams with zlib.
if(TARGET PXLibTests)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  target_link_libraries(PXLibTests PRIVATE PNG::PNG ZLIB::ZLIB)
endif()
