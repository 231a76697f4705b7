# The sound tests build their banks and Ogg files with soundtool's writer and
# play the demo sounds from the data folder.
if(TARGET PXLibTests)
  target_link_libraries(PXLibTests PRIVATE SoundWriter)
  add_dependencies(PXLibTests demo_data)
endif()
if(TARGET GameTests)
  target_link_libraries(GameTests PRIVATE SoundWriter)
endif()
