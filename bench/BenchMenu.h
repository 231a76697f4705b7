#pragma once
// Start-up of the menu benchmarks: the file systems, the main thread, the
// screen on the null device and the bitmap type.

#include "PXBitmap.h"
#include "PXFile.h"
#include "PXScreen.h"
#include "PXThread.h"

inline void BenchMenu_Open()
{
    PXFile_SetupFileSystems();
    PXThread_RecordMainThread();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    PXScreen_Create(0);
    PXBitmap_Startup();
}
