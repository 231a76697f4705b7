/*
 * Builds a recording device with the device layer and state machines on top, and takes them down
 * in the opposite order, so that nothing outlives what it was made on. A test calls
 * OpenRecordingDevice itself, while the test framework runs TearDown.
 */
#include "RecordingDeviceFixture.h"

#include "MS3DDevice.h"

using namespace plat::d3d;

namespace wftest {

void RecordingDeviceTest::OpenRecordingDevice(const Caps& caps, Format depth)
{
    Script script;
    script.caps = caps;
    system = CreateRecordingSystem(std::move(script), &log);
    PresentParameters params;
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 64;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.EnableAutoDepthStencil = true;
    params.AutoDepthStencilFormat = depth;
    // A failed ASSERT leaves this function only, and the calling test carries on.
    ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
              D3D_OK);
    MS3DDevice_Create(device);
    machine = MS3DState_CreateMachines(device);
    machine->SetDeviceDefaults();
}

void RecordingDeviceTest::TearDown()
{
    MS3DState_DestroyMachines();
    MS3DDevice_Destroy();
    if (device)
        device->Release();
    if (system)
        system->Release();
    device = nullptr;
    system = nullptr;
}

}  // namespace wftest
