# brookmoor's trees and objects filled into the golf core's grids from the
# course's hole file by the course entity, and shots on the course that meet them.
if(TARGET Shared AND TARGET modeltool AND TARGET modelgen)
  wf_model_data_test(CourseObstacleTests ${CMAKE_CURRENT_LIST_DIR}/course/CourseObstacleTests.cpp Shared)
endif()
