# Loading one large asset file through the loading manager against a raw read.
wf_benchmark(asset_load_bench ${CMAKE_CURRENT_SOURCE_DIR}/AssetLoadBench.cpp PXLib ToolsCommon)
