// The engine-wide texture level from the "texturelevel" setting and the
// video memory.
#include "PXBitmap.h"
#include "PXIni.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"

#include <gtest/gtest.h>

namespace {

TEST(PXBitmapTextureLevel, SettingAndVideoMemory)
{
    struct Case {
        const char* setting;  // null: no key
        uint32_t megabytes;
        int32_t level;
    } cases[] = {
        {"YES", 512, 1}, {"TRUE", 512, 1}, {"NO", 512, 0},  {"9", 512, 6},  {"3", 512, 3}, {nullptr, 512, 6},
        {"6", 64, 3},    {"6", 8, 0},      {"6", 9, 1},     {"-3", 512, 0}, {"x", 512, 0}, {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t setting = 6;
        if (c.setting) {
            tPXIni::tVariable v("texturelevel", c.setting, "");
            setting = v.GetInt();
        }
        EXPECT_EQ(PXBitmap_ComputeTextureLevel(setting, c.megabytes), c.level)
            << (c.setting ? c.setting : "(none)") << " " << c.megabytes;
    }
}

TEST(PXBitmapTextureLevel, StartUpReadsTheDevice)
{
    plat::d3d::CallLog log;
    plat::d3d::System* system = plat::d3d::CreateRecordingSystem(plat::d3d::Script(), &log);
    PXScreen_SetHeadlessSystem(system);
    system->Release();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    ASSERT_TRUE(PXScreen_Create(0));
    // The recording device reports 512 MB: six halvings, so the missing key's 6 holds.
    PXBitmap_InitTextureLevel();
    const tPXIni::tVariable* v = PXIni_FindVariable("config", "texturelevel");
    EXPECT_EQ(PXBitmap_GetTextureLevel(), PXBitmap_ComputeTextureLevel(v ? v->GetInt() : 6, 512));
    PXScreen_Destroy();
    PXBitmap_InitTextureLevel();  // no device: no video memory, level 0
    EXPECT_EQ(PXBitmap_GetTextureLevel(), 0);
    PXScreen_SetHeadlessSystem(nullptr);
    PXScreen_SetBackEnd(PXSCREEN_AUTO);
}

}  // namespace
