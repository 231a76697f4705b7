#pragma once
// Opens the engine's screen at 640 x 480 on the null device, as benchmarks
// that time the engine's CPU side without drawing need it.

#include "PXConfig.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Recording.h"

// False when the screen could not be made.
inline bool BenchNullScreen_Open()
{
    PXThread_RecordMainThread();
    plat::d3d::System* system = plat::d3d::CreateNullSystem();
    PXScreen_SetHeadlessSystem(system);
    system->Release();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    static tPXConfigEntry size[2] = {{"Width", nullptr, 640}, {"Height", nullptr, 480}};
    PXConfig_SetTable(size, 2);
    return PXScreen_Create(0);
}
