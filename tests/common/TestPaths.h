// The source and build folders of the tree a test program was built from.
// They are read at run time from one small file of each program, so the test
// sources compile to the same objects in any checkout (and the compiler cache
// serves one checkout's objects to another).
#pragma once

const char* WfTestBinaryDir();
const char* WfTestSourceDir();

#define WF_TEST_BINARY_DIR (WfTestBinaryDir())
#define WF_TEST_SOURCE_DIR (WfTestSourceDir())
