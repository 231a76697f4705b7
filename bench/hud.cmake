# The HUD: a swing frame's setters, refresh, layout and draw against the
# screen drawn alone, and the scorecard opening with four rows.
wf_benchmark(hud_bench ${CMAKE_CURRENT_LIST_DIR}/HUDBench.cpp Game)
