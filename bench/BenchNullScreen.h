#pragma once
// Opens the engine's screen (640 x 480 unless told) on the null device, as
// benchmarks that time the engine's CPU side without drawing need it.

#include "PXConfig.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Recording.h"

// False when the screen could not be made.
inline bool BenchNullScreen_Open(int32_t width = 640, int32_t height = 480)
{
    PXThread_RecordMainThread();
    plat::d3d::System* system = plat::d3d::CreateNullSystem();
    PXScreen_SetHeadlessSystem(system);
    system->Release();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    static tPXConfigEntry size[2] = {{"Width", nullptr, 640}, {"Height", nullptr, 480}};
    size[0].number = width;
    size[1].number = height;
    PXConfig_SetTable(size, 2);
    return PXScreen_Create(0);
}
