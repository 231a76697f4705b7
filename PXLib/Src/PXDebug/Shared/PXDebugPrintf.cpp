/*
 * Defines the debug print call to ignore its arguments entirely.
 */
#include "PXDebug.h"

void PXDebug_Printf(const char*, ...) {}
