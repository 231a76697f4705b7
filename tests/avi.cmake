# The movie tests draw their movies with the movie tool's bar library.
foreach(_suite PlatformTests PXLibTests GameTests)
  if(TARGET ${_suite} AND TARGET AviBars)
    target_link_libraries(${_suite} PRIVATE AviBars)
  endif()
endforeach()
