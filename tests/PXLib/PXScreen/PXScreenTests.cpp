#include "PXScreen.h"

#include "MSSys.h"
#include "tools/bitmaptool/BitmapSource.h"
#include "PXCallBack.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9Recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string g_heard;
int32_t Heard(void* argument, void* userData)
{
    g_heard += static_cast<const char*>(userData);
    if (argument)
        g_heard += std::to_string(*static_cast<int32_t*>(argument));
    return 0;
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        PXSys_ResetWindowHandlers();
        PXSys_AddWindowHandler(&PXWindow_MessageProc);
    }
    void TearDown() override
    {
        PXSys_ResetWindowHandlers();
        PXScreen_Destroy();
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }
};

TEST_F(ScreenTest, LostDeviceIsResetOnceAllowedAndImagesComeBack)
{
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    tPXScreenImage* image = PXScreen_CreateImage(2, 2, pixels);
    ASSERT_NE(image, nullptr);
    auto* device = dynamic_cast<plat::d3d::RecordingDevice*>(PXScreen_GetDevice());
    ASSERT_NE(device, nullptr);
    PXCallBack_Add(PXCallBack_DeviceList, &Heard, const_cast<char*>("reset"));
    g_heard.clear();

    const uint32_t frames = PXScreen_GetFrameCount();
    const uint32_t resets = PXScreen_GetResetCount();
    device->LoseDevice(2);
    for (int i = 0; i < 4; ++i) {
        PXScreen_DrawImageLetterboxed(image, false, 0xFF000000u, 0);
        PXScreen_EndFrame();
    }
    // The image held a default-pool target: the reset succeeds only because
    // it was dropped first, and it is rebuilt after.
    EXPECT_EQ(PXScreen_GetResetCount(), resets + 1);
    EXPECT_FALSE(device->lost());
    EXPECT_EQ(g_heard, "reset");
    EXPECT_EQ(PXScreen_GetFrameCount(), frames + 4);
    const uint64_t presents = device->presents();
    PXScreen_DrawImageLetterboxed(image, false, 0xFF000000u, 0);
    PXScreen_EndFrame();
    EXPECT_EQ(device->presents(), presents + 1);
    PXCallBack_Remove(PXCallBack_DeviceList, &Heard, const_cast<char*>("reset"));
    PXScreen_ReleaseImage(image);
}

TEST_F(ScreenTest, MessagesReachTheActivationAndQuitListsOnce)
{
    PXCallBack_Add(PXCallBack_ActivateList, &Heard, const_cast<char*>("a"));
    PXCallBack_Add(PXCallBack_QuitList, &Heard, const_cast<char*>("q"));
    g_heard.clear();
    plat::WindowEvent e;
    e.type = plat::WindowEventType::Activate;
    e.active = false;
    PXSys_WindowProcedure(e);
    e.active = true;
    e.minimized = true;  // not reported while minimised
    PXSys_WindowProcedure(e);
    e.minimized = false;
    PXSys_WindowProcedure(e);
    e.type = plat::WindowEventType::Close;
    PXSys_WindowProcedure(e);
    e.type = plat::WindowEventType::Quit;
    PXSys_WindowProcedure(e);
    EXPECT_EQ(g_heard, "a0a1q");
    EXPECT_TRUE(PXScreen_QuitReceived());
    PXCallBack_Remove(PXCallBack_ActivateList, &Heard, const_cast<char*>("a"));
    PXCallBack_Remove(PXCallBack_QuitList, &Heard, const_cast<char*>("q"));
}

TEST(ScreenLetterbox, ImagesKeepTheirAspectInsideTheVirtualScreen)
{
    float r[4];
    PXScreen_LetterboxRect(320, 240, false, r);  // same aspect: the whole screen
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[3], 480.0f);
    PXScreen_LetterboxRect(400, 160, false, r);  // wider: fills the width
    EXPECT_FLOAT_EQ(r[2] - r[0], 640.0f);
    EXPECT_NEAR(r[3] - r[1], 480.0f * 1.3333334f / 2.5f, 1e-3f);
    PXScreen_LetterboxRect(320, 240, true, r);  // narrower than 16:9: fills the height
    EXPECT_FLOAT_EQ(r[3] - r[1], 480.0f);
    EXPECT_NEAR(r[2] - r[0], 640.0f * 1.3333334f / 1.7777778f, 1e-3f);
}

using plat::d3d::CallLog;

// The screen on a recording device, so the calls of a frame can be read.
class RecordedScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::d3d::System* system = plat::d3d::CreateRecordingSystem(plat::d3d::Script(), &log);
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        log.Clear();
    }
    void TearDown() override
    {
        PXScreen_SetFadeLevel(0.0f);
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }
    // Whether `call` was made, as the log spells it.
    bool Made(const std::string& call) const
    {
        return std::find(log.All().begin(), log.All().end(), call) != log.All().end();
    }
    size_t IndexOf(const std::string& call) const
    {
        return size_t(std::find(log.All().begin(), log.All().end(), call) - log.All().begin());
    }

    CallLog log;
};

TEST_F(RecordedScreenTest, FadeLevelIsOneBlendedQuadOverTheFrameBeforePresent)
{
    struct Case {
        float level;
        uint8_t stored;
        const char* factor;  // black at the stored alpha, or null for no quad
    };
    const Case cases[] = {
        {0.0f, 0, nullptr},
        {0.5f, 127, "SetRenderState(D3DRS_TEXTUREFACTOR, 2130706432)"},  // 0x7F000000: 127.5 truncated
        {1.0f, 255, "SetRenderState(D3DRS_TEXTUREFACTOR, 4278190080)"},  // 0xFF000000
        {-2.0f, 0, nullptr},
    };
    plat::d3d::Device* device = PXScreen_GetDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        PXScreen_SetFadeLevel(c.level);
        EXPECT_EQ(PXScreen_GetFadeLevel(), c.stored);
        log.Clear();
        PXScreen_EndFrame();
        const size_t draws = log.Only({"DrawPrimitiveUP"}).size();
        if (!c.factor) {
            EXPECT_EQ(draws, 0u);
            continue;
        }
        ASSERT_EQ(draws, 1u);
        EXPECT_TRUE(Made(c.factor));
        for (const char* call :
             {"SetRenderState(D3DRS_ALPHABLENDENABLE, 1)", "SetRenderState(D3DRS_SRCBLEND, 5)",
              "SetRenderState(D3DRS_DESTBLEND, 6)", "SetRenderState(D3DRS_ZENABLE, 0)",
              "SetTextureStageState(0, D3DTSS_COLOROP, 2)", "SetTextureStageState(0, D3DTSS_COLORARG1, 3)",
              "SetTextureStageState(0, D3DTSS_ALPHAOP, 2)", "SetTextureStageState(0, D3DTSS_ALPHAARG1, 3)",
              "SetTexture(0, #0)", "SetPixelShader(#0)", "SetFVF(0x4)"})
            EXPECT_LT(IndexOf(call), IndexOf("DrawPrimitiveUP(5, 2, 16)")) << call;
        EXPECT_LT(IndexOf("DrawPrimitiveUP(5, 2, 16)"), IndexOf("Present()"));
        // The caller's states are back once the quad is drawn.
        uint32_t blend = 1, z = 0, factor = 0;
        device->GetRenderState(plat::d3d::D3DRS_ALPHABLENDENABLE, &blend);
        device->GetRenderState(plat::d3d::D3DRS_ZENABLE, &z);
        device->GetRenderState(plat::d3d::D3DRS_TEXTUREFACTOR, &factor);
        EXPECT_EQ(blend, 0u);
        EXPECT_NE(z, 0u);
        EXPECT_EQ(factor, 0xFFFFFFFFu);
    }
}

TEST_F(RecordedScreenTest, PictureOverlayCoversThePictureInItsColour)
{
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    tPXScreenImage* image = PXScreen_CreateImage(2, 2, pixels);
    ASSERT_NE(image, nullptr);
    log.Clear();
    PXScreen_DrawImageLetterboxed(image, false, 0xFFFFFFFFu, 64);
    ASSERT_EQ(log.Only({"DrawPrimitiveUP"}).size(), 1u);
    EXPECT_LT(IndexOf(log.Only({"StretchRect"}).at(0)), IndexOf("DrawPrimitiveUP(5, 2, 16)"));
    EXPECT_TRUE(Made("SetRenderState(D3DRS_TEXTUREFACTOR, 1090519039)"));  // 0x40FFFFFF
    log.Clear();
    PXScreen_DrawImageLetterboxed(image, false, 0xFFFFFFFFu, 0);
    EXPECT_EQ(log.Only({"DrawPrimitiveUP"}).size(), 0u);
    EXPECT_EQ(log.Only({"StretchRect"}).size(), 1u);
    PXScreen_ReleaseImage(image);
}

// The screen on the headless GL device: what the fade does to real pixels.
TEST(GLScreen, HalfFadeOverAWhiteFrameReadsBackHalfGrey)
{
    std::string error;
    auto host = plat::d3d::EglHeadlessHost::Create(&error);
    if (!host)
        GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
    plat::d3d::System* system = plat::d3d::CreateGLSystem(host.get());
    ASSERT_NE(system, nullptr);
    PXScreen_SetHeadlessSystem(system);
    system->Release();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    ASSERT_TRUE(PXScreen_Create(0));
    const uint32_t clear = PXScreen_GetClearColour();
    // Each end of frame clears the next frame to white.
    PXScreen_SetClearColour(0xFFFFFFFFu);
    PXScreen_EndFrame();

    const std::string path = std::string(WF_TEST_BINARY_DIR) + "/fade_half.bmp";
    struct Case {
        float level;
        int grey;
    };
    for (const Case& c : {Case{0.5f, 127}, Case{0.0f, 255}, Case{1.0f, 0}}) {
        SCOPED_TRACE(c.level);
        PXScreen_SetFadeLevel(c.level);
        std::remove(path.c_str());
        PXScreen_RequestScreenshot(path.c_str());
        PXScreen_EndFrame();
        ASSERT_TRUE(PXScreen_ScreenshotDone());
        bitmaptool::Picture shot;
        std::string error;
        ASSERT_TRUE(bitmaptool::LoadPicture(path, &shot, &error)) << error;
        const int32_t w = int32_t(shot.width), h = int32_t(shot.height);
        ASSERT_EQ(w, PXScreen_GetWidth());
        // Corners and centre: the quad covers every pixel.
        for (size_t at : {size_t(0), size_t(w - 1), size_t(h / 2) * size_t(w) + size_t(w / 2), size_t(w) * size_t(h) - 1})
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(int(shot.rgba[at * 4 + k]), c.grey, 2) << "pixel " << at;
    }
    std::remove(path.c_str());
    PXScreen_SetFadeLevel(0.0f);
    PXScreen_SetClearColour(clear);
    PXScreen_Destroy();
    PXScreen_SetHeadlessSystem(nullptr);
    PXScreen_SetBackEnd(PXSCREEN_AUTO);
}

}  // namespace
