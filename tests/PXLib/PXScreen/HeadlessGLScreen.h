#pragma once
// The screen on the headless OpenGL device, for tests that read pixels back
// through the engine's own screen. Open answers false when the machine has no
// headless OpenGL 4.5 context (the test then skips); `made` says whether the
// screen was created. The screen is taken down with the object.

#include <memory>
#include <string>

#include "PXScreen.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9System.h"

class tHeadlessGLScreen {
public:
    bool Open(std::string* error)
    {
        host = plat::d3d::EglHeadlessHost::Create(error);
        if (!host)
            return false;
        plat::d3d::System* system = plat::d3d::CreateGLSystem(host.get());
        if (!system)
            return true;
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        made = PXScreen_Create(0);
        return true;
    }
    ~tHeadlessGLScreen()
    {
        if (!host)
            return;
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }

    std::unique_ptr<plat::d3d::EglHeadlessHost> host;
    bool made = false;
};
