# A brookmoor drive with the course's trees (from its hole file) in the golf core's grids against
# the same drive with obstacle collisions off.
wf_benchmark(course_obstacles_bench ${CMAKE_CURRENT_SOURCE_DIR}/CourseObstaclesBench.cpp Shared)
