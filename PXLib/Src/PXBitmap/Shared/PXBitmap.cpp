#include "PXBitmap.h"

#include "PXIni.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9Interfaces.h"

#include <atomic>

namespace {
constexpr int32_t kMaxTextureLevel = 6;
std::atomic<int32_t> g_textureLevel{0};
}  // namespace

int32_t PXBitmap_ComputeTextureLevel(int32_t setting, uint32_t videoMegabytes)
{
    // The level indexes 16-entry level-drop tables, so it never goes below 0.
    if (setting < 0)
        setting = 0;
    if (setting > kMaxTextureLevel)
        setting = kMaxTextureLevel;
    int32_t count = 0;
    for (uint32_t mb = videoMegabytes; mb > 8; mb /= 2)
        ++count;
    return count < setting ? count : setting;
}

void PXBitmap_InitTextureLevel()
{
    const tPXIni::tVariable* v = PXIni_FindVariable("config", "texturelevel");
    const int32_t setting = v ? v->GetInt() : kMaxTextureLevel;
    plat::d3d::Device* device = PXScreen_GetDevice();
    const uint32_t megabytes = device ? device->GetAvailableTextureMem() / (1024u * 1024u) : 0;
    g_textureLevel = PXBitmap_ComputeTextureLevel(setting, megabytes);
}

int32_t PXBitmap_GetTextureLevel()
{
    return g_textureLevel;
}
