# Parsers of the file layer: wad directories and entries, the compressor
# stream, INI, CSV and the configuration export.
set(_fz ${CMAKE_CURRENT_LIST_DIR}/files)
set(_cp ${CMAKE_CURRENT_LIST_DIR}/corpus)
# fuzz_wad seeds packed_le.wad and packed_be.wad are `wadtool pack` of a small
# tree (a stored XML file, a compressed text, an empty and a binary entry in
# nested folders), the second with --big-endian.
wf_fuzzer(fuzz_wad ${_fz}/FuzzWad.cpp ${_cp}/fuzz_wad PXLib)
# fuzz_compress near_copy.pxc is six bytes: a literal and then a short copy
# from one byte back, which the decoder takes a byte at a time.
wf_fuzzer(fuzz_compress ${_fz}/FuzzCompress.cpp ${_cp}/fuzz_compress PXLib)
wf_fuzzer(fuzz_ini ${_fz}/FuzzIni.cpp ${_cp}/fuzz_ini PXLib)
wf_fuzzer(fuzz_csv ${_fz}/FuzzCsv.cpp ${_cp}/fuzz_csv PXLib)
wf_fuzzer(fuzz_reg ${_fz}/FuzzReg.cpp ${_cp}/fuzz_reg PXLib)
