#pragma once
// A null device with the device layer and state machines made on it, for
// tests that load models without drawing them.

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "Platform/D3D9/D3D9Recording.h"

namespace demo_models {

// A null device with the device layer and state machines made on it.
class tNullDevice {
public:
    tNullDevice()
    {
        m_system = plat::d3d::CreateNullSystem();
        plat::d3d::PresentParameters params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = plat::d3d::D3DFMT_A8R8G8B8;
        m_system->CreateDevice(0, plat::d3d::D3DDEVTYPE_HAL, nullptr, plat::d3d::D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &params, &m_device);
        if (m_device) {
            MS3DDevice_Create(m_device);
            MS3DState_CreateMachines(m_device)->SetDeviceDefaults();
        }
    }
    ~tNullDevice()
    {
        if (m_device) {
            MS3D_ClearStateRecords();
            MS3DState_DestroyMachines();
            MS3DDevice_Destroy();
            m_device->Release();
        }
        m_system->Release();
    }
    tNullDevice(const tNullDevice&) = delete;
    tNullDevice& operator=(const tNullDevice&) = delete;
    plat::d3d::Device* Device() const { return m_device; }

private:
    plat::d3d::System* m_system = nullptr;
    plat::d3d::Device* m_device = nullptr;
};

}  // namespace demo_models
