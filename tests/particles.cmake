# The course's ground-effect tests load the particle tool's effect entries,
# written with the content tools' writer.
if(TARGET SharedTests)
  target_link_libraries(SharedTests PRIVATE ToolsCommon)
endif()
