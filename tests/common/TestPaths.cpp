/*
 * Compiles two folder paths, given as macros, into functions callable at run time.
 */
#include "common/TestPaths.h"

const char* WfTestBinaryDir() { return WF_TEST_PATHS_BINARY_DIR; }

const char* WfTestSourceDir() { return WF_TEST_PATHS_SOURCE_DIR; }
