# The font tests ask FreeType for the reference advances of the data fonts.
if(TARGET PXLibTests)
  find_package(Freetype REQUIRED)
  target_link_libraries(PXLibTests PRIVATE Freetype::Freetype)
endif()
