# The pad description file "InputDevices.txt". Seeds: the demo file, a block
# without "::END" with hats, axes by name and sliders, and edge cases (empty
# name, an unclosed quote, "Default").
wf_fuzzer(fuzz_input_devices ${CMAKE_CURRENT_LIST_DIR}/InputDevicesFuzz.cpp
          ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_input_devices PXLib)
