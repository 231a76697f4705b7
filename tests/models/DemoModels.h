#pragma once
// The demo models of the game's data folder as the model tests and
// benchmarks load them: the data folder mounted, the model, skeleton and
// material types registered, a null device with its state machines, and the
// glTF sources the model tool made them from, read through the glTF library.

#include <tiny_gltf.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "PCModel.h"
#include "PXAsset.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXSkeleton.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Recording.h"

namespace demo_models {

// The data folder in front of the engine's file systems, once per process.
inline void MountData()
{
    static tPCNativeFileSystem* data = [] {
        PXFile_SetupFileSystems();
        return new tPCNativeFileSystem(WF_DATA_DIR);
    }();
    (void)data;
}

inline void RegisterTypes()
{
    PXThread_RecordMainThread();
    PXSkeleton_Startup();
    PCModel_RegisterType();
}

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

// A glTF source of build/data-src/models; empty model and the message on failure.
inline bool LoadGltf(const std::string& name, tinygltf::Model* model, std::string* error)
{
    tinygltf::TinyGLTF loader;
    std::string warning;
    return loader.LoadASCIIFromFile(model, error, &warning, std::string(WF_MODEL_SOURCES_DIR) + "/" + name + ".gltf");
}

}  // namespace demo_models
