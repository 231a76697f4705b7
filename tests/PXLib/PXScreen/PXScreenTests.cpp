#include "PXScreen.h"

#include "MSSys.h"
#include "PXCallBack.h"
#include "Platform/D3D9/D3D9Recording.h"

#include <gtest/gtest.h>

#include <string>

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
    device->LoseDevice(2);
    for (int i = 0; i < 4; ++i) {
        PXScreen_DrawImageLetterboxed(image, false, 0xFF000000u, 0);
        PXScreen_EndFrame();
    }
    // The image held a default-pool target: the reset succeeds only because
    // it was dropped first, and it is rebuilt after.
    EXPECT_EQ(PXScreen_GetResetCount(), 1u);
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

}  // namespace
