// Feeds arbitrary bytes to the asset-file reader with the material type
// registered, then walks every loaded material's effects.

#include "PCMaterial.h"
#include "PCShader.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Registers the types and the asset group once, then loads each input as a named memory file and
// asks its materials for every effect and texture slot. The assets are released before the file
// name is forgotten.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        PXFile_SetupFileSystems();
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        PXAssetPool_CreateGroup("//fuzzmaterial", true);
        return true;
    }();
    (void)ready;
    // This copy lives until the function returns, so the bytes behind the name stay valid until
    // after it is forgotten.
    std::vector<uint8_t> copy(data, data + size);
    char name[48];
    PXFile_MemoryName(copy.data(), copy.size(), name, sizeof name);
    tPXAssetBlock block;
    PXAssetPool_ReadFile(name, &block);
    for (int32_t i = 0; i < block.Used(); ++i) {
        tPXAsset* a = block.GetAsset(i);
        if (!a)
            continue;
        // Shaders are registered too, so the type code must be checked before the cast below.
        if (a->GetTypeCode() != kPXMaterial_Code)
            continue;
        auto* m = static_cast<tPCMaterial*>(a);
        for (uint32_t e = 0; e < m->m_effectCount; ++e)
            if (tPXMaterial::tEffect* effect = m->GetEffect(e))
                for (int t = 0; t < kPXMaterial_MaxTextures; ++t)
                    (void)effect->GetTexture(t);
    }
    block.ReleaseAll();
    PXFile_ForgetMemory(name);
    return 0;
}
