/*
 * Gives the debug print call an empty body, printing nothing.
 */
#include "PXDebugPrint.h"

void PXDebug_Printf(const char*, ...) {}
