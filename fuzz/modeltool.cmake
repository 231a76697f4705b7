# modeltool's glTF import (text and binary glTF).
wf_fuzzer(fuzz_modeltool_gltf ${CMAKE_CURRENT_LIST_DIR}/ModelToolGltfFuzz.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_modeltool_gltf ModelToolLib)
# modeltool's glTF animation import, written and read back in every key form.
wf_fuzzer(fuzz_modeltool_anim ${CMAKE_CURRENT_LIST_DIR}/ModelToolAnimFuzz.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_modeltool_anim ModelToolLib)
