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
#include "NullDevice.h"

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

// A glTF source of build/data-src/models; empty model and the message on failure.
inline bool LoadGltf(const std::string& name, tinygltf::Model* model, std::string* error)
{
    tinygltf::TinyGLTF loader;
    std::string warning;
    return loader.LoadASCIIFromFile(model, error, &warning, std::string(WF_MODEL_SOURCES_DIR) + "/" + name + ".gltf");
}

}  // namespace demo_models
