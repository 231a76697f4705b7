# The framework's asset-holder tests write their asset files with the
# content tools' writer.
if(TARGET CoreGameTests)
  target_link_libraries(CoreGameTests PRIVATE ToolsCommon)
endif()
