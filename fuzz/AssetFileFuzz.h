#pragma once
// Shared by the asset-file fuzz targets: the input becomes an in-memory file
// read by the asset reader; the ready queue runs, `loaded` sees the block,
// then its assets are released.

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXFile.h"
#include "PXThread.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The start-up every asset-file target shares, once per process: the file
// systems, this thread as the main thread, `registerTypes` (the asset types
// the target reads and what they need), and the group "//fuzz".
template <typename Register>
void FuzzAssetStartup(Register&& registerTypes)
{
    static const bool ready = [&] {
        PXFile_SetupFileSystems();
        PXThread_RecordMainThread();
        registerTypes();
        PXAssetPool_CreateGroup("//fuzz", true);
        return true;
    }();
    (void)ready;
}

template <typename Loaded>
void FuzzAssetFile(const uint8_t* data, size_t size, Loaded&& loaded)
{
    std::vector<uint8_t> copy(data, data + size);
    char name[48];
    PXFile_MemoryName(copy.data(), copy.size(), name, sizeof name);
    tPXAssetBlock block;
    PXAssetPool_ReadFile(name, &block);
    PXAsset_FlushReadyQueue();
    loaded(block);
    block.ReleaseAll();
    PXFile_ForgetMemory(name);
}

inline void FuzzAssetFile(const uint8_t* data, size_t size)
{
    FuzzAssetFile(data, size, [](tPXAssetBlock&) {});
}
