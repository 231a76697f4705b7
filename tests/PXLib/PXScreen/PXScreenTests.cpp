#include "PXScreen.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PX2D.h"
#include "PXFile.h"

#include "MSShaderGen.h"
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
        // As the engine's shutdown does: the 2D layer goes before the screen.
        PX2D_Shutdown();
        PXScreen_Destroy();
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }
};

// The shader generator makes device shaders on the screen's device; once the
// screen is gone it holds no pointer to the released device.
TEST_F(ScreenTest, TheShaderGeneratorLetsGoOfTheDestroyedDevice)
{
    tMShader* generator = tMShader::GetCompiler();
    generator->SetDevice(PXScreen_GetDevice());
    ASSERT_NE(generator->GetDevice(), nullptr);
    PXScreen_Destroy();
    EXPECT_EQ(generator->GetDevice(), nullptr);
    EXPECT_FALSE(generator->IsRenderThread());
}

TEST_F(ScreenTest, LostDeviceIsResetOnceAllowedAndTheLayerBuffersComeBack)
{
    PX2D_CreateMaterials();
    const tPX2DVertex quad[4] = {{0, 0, 0xFF00FF00u}, {64, 0, 0xFF00FF00u}, {0, 64, 0xFF00FF00u}, {64, 64, 0xFF00FF00u}};
    auto* device = dynamic_cast<plat::d3d::RecordingDevice*>(PXScreen_GetDevice());
    ASSERT_NE(device, nullptr);
    PXCallBack_Add(PXCallBack_DeviceList, &Heard, const_cast<char*>("reset"));
    g_heard.clear();

    const uint32_t frames = PXScreen_GetFrameCount();
    const uint32_t resets = PXScreen_GetResetCount();
    device->LoseDevice(2);
    for (int i = 0; i < 4; ++i) {
        PX2D_DrawPolygon(quad, 4, 1);
        PXScreen_EndFrame();
    }
    // The 2D layer holds default-pool buffers: the reset succeeds only
    // because they were dropped first, and they are rebuilt after.
    EXPECT_EQ(PXScreen_GetResetCount(), resets + 1);
    EXPECT_FALSE(device->lost());
    EXPECT_EQ(g_heard, "reset");
    EXPECT_EQ(PXScreen_GetFrameCount(), frames + 4);
    const uint64_t presents = device->presents();
    EXPECT_TRUE(PX2D_DrawPolygon(quad, 4, 1));
    PXScreen_EndFrame();
    EXPECT_EQ(device->presents(), presents + 1);
    PXCallBack_Remove(PXCallBack_DeviceList, &Heard, const_cast<char*>("reset"));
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
        bitmap_test::UseDataShaders();
        PX2D_CreateMaterials();
        log.Clear();
    }
    void TearDown() override
    {
        PXScreen_SetFadeLevel(0.0f);
        bitmap_test::DataFolder().reset();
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
        uint32_t alpha;  // of the black quad, 0 for none
    };
    const Case cases[] = {{0.0f, 0, 0}, {0.5f, 127, 127}, {1.0f, 255, 255}, {-2.0f, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        PXScreen_SetFadeLevel(c.level);
        EXPECT_EQ(PXScreen_GetFadeLevel(), c.stored);
        log.Clear();
        PXScreen_EndFrame();
        const std::vector<std::string> draws = log.Only({"DrawIndexedPrimitive"});
        if (!c.alpha) {
            EXPECT_EQ(draws.size(), 0u);
            continue;
        }
        // One alpha-blended, untextured 2D quad (its vertices black at the
        // stored alpha; the GL test below reads the result back), drawn
        // through the layer's untextured material, whose blend states are in
        // force (sent once, not again for the next frame's quad).
        ASSERT_EQ(draws.size(), 1u);
        for (auto [state, value] : {std::pair{plat::d3d::D3DRS_ALPHABLENDENABLE, 1u},
                                    {plat::d3d::D3DRS_SRCBLEND, 5u}, {plat::d3d::D3DRS_DESTBLEND, 6u}}) {
            uint32_t now = 0;
            PXScreen_GetDevice()->GetRenderState(state, &now);
            EXPECT_EQ(now, value) << state;
        }
        EXPECT_LT(IndexOf(draws[0]), IndexOf("Present()"));
        // The device lets go of the layer's buffers after the draw.
        EXPECT_LT(IndexOf(draws[0]), IndexOf("SetIndices(#0)"));
    }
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
    PXFile_SetupFileSystems();  // the 2D materials are built as memory files
    bitmap_test::UseDataShaders();
    ASSERT_TRUE(PX2D_CreateMaterials());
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
    bitmap_test::DataFolder().reset();
    PXScreen_Destroy();
    PXScreen_SetHeadlessSystem(nullptr);
    PXScreen_SetBackEnd(PXSCREEN_AUTO);
}

}  // namespace
