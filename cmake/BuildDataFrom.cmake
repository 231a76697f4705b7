# cmake -DSOURCE=<repository> -DBUILD=<build folder> -P BuildDataFrom.cmake
# Brings the demo data of the default preset's build folder up to date,
# configuring that folder first when it has never been.
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset default -B ${BUILD}
                  WORKING_DIRECTORY ${SOURCE} COMMAND_ERROR_IS_FATAL ANY)
endif()
set(_jobs "")
if(DEFINED ENV{WF_JOBS})
  set(_jobs -j $ENV{WF_JOBS})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target demo_data ${_jobs}
                COMMAND_ERROR_IS_FATAL ANY)
