# treeatlas drawing each demo tree into the billboard atlases, and the
# forest's composite set-up (its three atlases loaded as device textures on
# the null device) against decoding the same DDS files with libsquish alone.
if(TARGET TreeAtlasDraw)
  wf_benchmark(bench_treeatlas ${CMAKE_CURRENT_SOURCE_DIR}/TreeAtlasBench.cpp TreeAtlasDraw Arbor)
endif()
