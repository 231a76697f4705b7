// The screen-wipe entity "ENT_FADE": how long a wipe takes at any frame
// rate, the screen fade that follows it, who is told at its ends, and what a
// covered and a clear screen look like on the headless GL device; then the
// demo 3D wipe of "//Wipes": its pose when reversed, its plain and drawn
// forms, its lights, and its panels covering and uncovering the screen.

#include "../GameFixture.h"

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/FrontEnd/TWFade.h"
#include "Game/HUD/TWHUD.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PX2D.h"
#include "PXAnimList.h"
#include "PXAsset.h"
#include "PXLight.h"
#include "PXScreen.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// The plain screen fade: the wipe without its 3D animation.
class FadeTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        if (tWFFade* fade = TWWorldEntity_GetFade())
            fade->SetUpWipe(nullptr);
    }
    void TearDown() override
    {
        PXScreen_SetFadeLevel(0.0f);
        GameDataTest::TearDown();
    }
    static void Step(int frames, float dt)
    {
        for (int i = 0; i < frames; ++i)
            CGComponentControl_TickAll(dt, false);
    }
};

TEST_F(FadeTest, ACoverTakesAQuarterSecondAtAnyFrameRateAndTheScreenFadeFollowsTheEasedAmount)
{
    auto* listener = Track(new tWipeTestListener("LISTENER"));
    for (float rate : {20.0f, 30.0f, 60.0f, 144.0f, 7.0f}) {
        SCOPED_TRACE(rate);
        TWWorldEntity_ClearScreen(false);
        Step(1, 1.0f / 60.0f);
        listener->on = 0;
        const float dt = 1.0f / rate;
        TWWorldEntity_RequestFade(listener, false);
        int frames = 0;
        while (TWWorldEntity_GetFadeAmount() < 1.0f && frames < 1000) {
            Step(1, dt);
            ++frames;
            const float amount = TWWorldEntity_GetFadeAmount();
            // Eased, not linear: at a third of the way the screen is darker
            // by less than a third.
            EXPECT_NEAR(PXScreen_GetFadeLevel(), SH_EaseInOut(amount) * 255.0f, 1.0f) << "amount " << amount;
        }
        EXPECT_EQ(frames, int(std::ceil(0.25f * rate - 1e-3f)));
        EXPECT_EQ(listener->on, 1);
        EXPECT_EQ(PXScreen_GetFadeLevel(), 255);
    }
}

TEST_F(FadeTest, TheListenerOfAnEndIsToldEachFrameThereAndADeadOneIsDropped)
{
    auto* listener = Track(new tWipeTestListener("LISTENER"));
    TWWorldEntity_CoverScreen(false);
    TWWorldEntity_RequestFade(listener, false);
    Step(3, 1.0f / 60.0f);
    EXPECT_EQ(listener->on, 3) << "told each frame while the request stays";
    TWWorldEntity_ResetFadeRequest(listener);
    int frames = 0;
    while (listener->off == 0 && frames++ < 100)
        Step(1, 1.0f / 60.0f);
    EXPECT_EQ(TWWorldEntity_GetFadeAmount(), 0.0f);
    Step(2, 1.0f / 60.0f);
    EXPECT_EQ(listener->off, 3);
    EXPECT_EQ(listener->on, 3);
    // A listener that dies is dropped before it could be told.
    TWWorldEntity_CoverScreen(false);
    TWWorldEntity_RequestFade(listener, false);
    listener->Kill();
    Step(1, 1.0f / 60.0f);
    EXPECT_EQ(listener->on, 3);
    EXPECT_EQ(TWWorldEntity_GetFade()->m_onListener, nullptr);
}

TEST_F(FadeTest, TheHudHearsOfACoveredScreenAndOfAClearOneOnlyAtTheWipesEnds)
{
    TWHUD_InitDataSources();
    TWHUD_Create();
    ASSERT_NE(tTWHUDEntity::Get(), nullptr);
    Track(tTWHUDEntity::Get());
    // The general panel's "HudScreenVisibility".
    const auto shown = [] { return TWHUD_GetPanelVars("general")->GetInt(39); };
    TWWorldEntity_ClearScreen(true);
    Step(1, 1.0f / 60.0f);
    ASSERT_EQ(shown(), 1);
    TWWorldEntity_RequestFade(nullptr, false);
    Step(5, 1.0f / 60.0f);
    EXPECT_EQ(shown(), 1) << "part way: the HUD still shows";
    Step(15, 1.0f / 60.0f);
    ASSERT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 1.0f);
    EXPECT_EQ(shown(), 0) << "covered";
    TWWorldEntity_ResetFadeRequest(nullptr);
    Step(5, 1.0f / 60.0f);
    EXPECT_EQ(shown(), 0) << "part way back";
    Step(15, 1.0f / 60.0f);
    ASSERT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 0.0f);
    EXPECT_EQ(shown(), 1) << "clear again";
}

TEST_F(FadeTest, TheGameEntityKeepsACoverUntilToldThenTheNextRequesterTakesIt)
{
    auto* game = Track(new tTWGameEntity(tCGHash("TWGame")));
    tTWGameEntity::SetState(game, tTWGameEntityState_LostConnection::GetInstance());
    Step(1, 1.0f / 60.0f);
    auto* other = Track(new tWipeTestListener("OTHER"));
    TWWorldEntity_RequestFade(game, false);
    Step(2, 1.0f / 60.0f);
    TWWorldEntity_RequestFade(other, false);
    EXPECT_EQ(TWWorldEntity_GetFade()->m_onListener, game) << "covering for the game";
    Step(13, 1.0f / 60.0f);
    ASSERT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 1.0f);
    EXPECT_EQ(other->on, 0);
    // The game has had its cover; a request on the covered screen is
    // answered at the next frame instead of waiting for ever.
    TWWorldEntity_RequestFade(other, false);
    Step(1, 1.0f / 60.0f);
    EXPECT_EQ(other->on, 1);
}

// Reads the frame the next end of frame finishes, through a screenshot
// (32-bit bottom-up .bmp): the centre pixel's blue, green and red.
uint32_t FadeTestCentrePixel(const std::string& path)
{
    std::remove(path.c_str());
    PXScreen_RequestScreenshot(path.c_str());
    PXScreen_EndFrame();
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bmp.size() < 54)
        return 0xDEADBEEFu;
    auto u32 = [&](size_t at) {
        return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16 | uint32_t(bmp[at + 3]) << 24;
    };
    const uint32_t offset = u32(10), width = u32(18), height = u32(22);
    const size_t at = offset + (size_t(height / 2) * width + width / 2) * 4;
    if (at + 3 > bmp.size())
        return 0xDEADBEEFu;
    return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16;
}

class FadeGLTest : public bitmap_test::tHeadlessScreenTest<FadeTest> {};

TEST_F(FadeGLTest, ACoveredScreenReadsBackBlackAndAClearOneShowsTheFrame)
{
    const uint32_t clearColour = PXScreen_GetClearColour();
    PXScreen_SetClearColour(0xFFFFFFFFu);
    PXScreen_EndFrame();
    const std::string path = std::string(WF_TEST_BINARY_DIR) + "/fade_entity.bmp";
    struct Case {
        bool covered;
        uint32_t pixel;
    };
    for (const Case& c : {Case{true, 0x000000u}, Case{false, 0xFFFFFFu}}) {
        SCOPED_TRACE(c.covered);
        if (c.covered)
            TWWorldEntity_CoverScreen(false);
        else
            TWWorldEntity_ClearScreen(false);
        Step(1, 1.0f / 60.0f);
        EXPECT_EQ(FadeTestCentrePixel(path), c.pixel);
    }
    std::remove(path.c_str());
    PXScreen_SetClearColour(clearColour);
}

// The demo 3D wipe as the game has it: the animation layer, the lights and
// the wipe's render pass ready before "ENT_FADE" loads "//Wipes".
class DemoWipeTest : public FadeTest {
protected:
    void SetUp() override
    {
        PXAnim_Init();
        PXLight_Startup();
        CGComponentRender_RegisterPass(PASS_WIPE);
        GameDataTest::SetUp();
        fade = TWWorldEntity_GetFade();
        ASSERT_NE(fade, nullptr);
        ASSERT_NE(fade->m_view.animation, nullptr) << "the demo wipe's animation did not load";
    }
    // Frames of the animation: k covered, the last one F - 1.
    float Covered() const { return fade->m_view.coveredFrame; }
    float Last() const { return fade->m_view.frameCount - 1.0f; }
    int VisiblePanels() const
    {
        int n = 0;
        for (int32_t i = 0; i < fade->m_view.modelCount; ++i)
            if (tCGRenderItem* item = fade->m_view.models[size_t(i)].GetRenderItem())
                n += item->IsVisible() ? 1 : 0;
        return n;
    }

    tWFFade* fade = nullptr;
};

TEST_F(DemoWipeTest, AReversedWipeGoesOnFromTheMatchingFrameOfTheOtherHalf)
{
    // The demo animation: covered at frame 8 of 17, 32 frames a second.
    ASSERT_FLOAT_EQ(Covered(), 8.0f);
    ASSERT_FLOAT_EQ(Last(), 16.0f);
    ASSERT_FLOAT_EQ(fade->m_view.frameRate, 32.0f);
    auto* listener = Track(new tWipeTestListener("LISTENER"));
    // Each half plays its frames at the animation's rate: a frame of a
    // 32nd of a second moves the amount by an eighth, and four reach the
    // half-way pose at k x 0.5.
    TWWorldEntity_RequestFade(listener, false);
    Step(4, 1.0f / 32.0f);
    ASSERT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 0.5f);
    EXPECT_FLOAT_EQ(fade->m_view.posedFrame, Covered() * 0.5f);
    struct Case {
        bool clear;
        float frame;
    };
    // Each reversal at 0.5 poses the other half's matching frame at once
    // (a frame of 0.1 ms moves the amount by a few ten-thousandths).
    for (const Case& c : {Case{true, 8.0f + (16.0f - 8.0f) * 0.5f}, Case{false, 8.0f * 0.5f}}) {
        SCOPED_TRACE(c.clear ? "clearing" : "covering");
        if (c.clear)
            TWWorldEntity_ResetFadeRequest(listener);
        else
            TWWorldEntity_RequestFade(listener, false);
        Step(1, 1e-4f);
        EXPECT_NEAR(fade->m_view.posedFrame, c.frame, 0.01f);
    }
    // Clearing from covered plays k .. F - 1 and hides the panels at 0.
    TWWorldEntity_CoverScreen(false);
    TWWorldEntity_ResetFadeRequest(listener);
    Step(1, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(fade->m_view.posedFrame, Covered() + (Last() - Covered()) * 0.125f);
    Step(7, 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 0.0f);
    EXPECT_EQ(VisiblePanels(), 0);
    EXPECT_EQ(listener->off, 1);
}

TEST_F(DemoWipeTest, AQuietWipeIsTheScreenFadeAndTheDrawnOneLeavesTheScreenFadeAlone)
{
    auto* listener = Track(new tWipeTestListener("LISTENER"));
    struct Case {
        bool quiet;
        uint8_t screenFade;
        float drawnWipe;
    };
    for (const Case& c : {Case{true, 255, 1.0f}, Case{false, 0, 0.0f}}) {
        SCOPED_TRACE(c.quiet ? "quiet" : "drawn");
        TWWorldEntity_ClearScreen(false);
        Step(1, 1.0f / 60.0f);
        PXScreen_SetFadeLevel(0.0f);
        TWWorldEntity_RequestFade(listener, c.quiet);
        Step(15, 1.0f / 60.0f);
        ASSERT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 1.0f);
        EXPECT_EQ(PXScreen_GetFadeLevel(), c.screenFade);
        EXPECT_FLOAT_EQ(TWWorldEntity_GetDrawnWipe(), c.drawnWipe);
    }
}

TEST_F(DemoWipeTest, TheWipeTakesAtMostTwentyLightsOfItsGroup)
{
    EXPECT_EQ(fade->m_view.lightCount, 1) << "the demo wipe's light";
    std::vector<tPXLight*> made;
    for (int i = 0; i < 24; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "//Wipes/extra_%02d", i);
        auto* light = static_cast<tPXLight*>(PXAssetPool_GetAsset(path, kPXLight_Code, true));
        ASSERT_NE(light, nullptr);
        made.push_back(light);
    }
    fade->SetUpWipe("Hole_1 General");
    EXPECT_EQ(fade->m_view.lightCount, tWFFade::kMaxLights);
    // The wipe still plays with the lights it took.
    EXPECT_NE(fade->m_view.animation, nullptr);
    fade->SetUpWipe(nullptr);
    for (tPXLight* light : made)
        light->Release();
}

// The demo wipe drawn on the headless GL device over a white frame.
class DemoWipeDrawBase : public DemoWipeTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.StartDrawing("wipe"));
        DemoWipeTest::SetUp();
    }
    void TearDown() override
    {
        DemoWipeTest::TearDown();
        PXAsset_FlushReadyQueue();
        scene.StopDrawing();
    }
    // The share of the frame's pixels the wipe drew over.
    static double CoveredShare()
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        if (!d)
            return -1.0;
        d->BeginScene();
        PX2D_Clear(0xFFFFFFFFu, 1 | 4 | 8);
        TWWorldEntity_DrawFade();
        PX2D_Flush();
        d->EndScene();
        const std::vector<uint32_t> pixels = bitmap_test::BackBuffer(640, 480);
        if (pixels.empty())
            return -1.0;
        size_t covered = 0;
        for (uint32_t p : pixels)
            covered += (p & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
        return double(covered) / double(pixels.size());
    }
    tModelDrawScene scene;
};

class DemoWipeGLTest : public bitmap_test::tHeadlessScreenTest<DemoWipeDrawBase> {};

TEST_F(DemoWipeGLTest, ThePanelsCoverTheScreenMidWipeAndUncoverItAtTheEnd)
{
    EXPECT_EQ(VisiblePanels(), 0);
    int panels = 0;
    for (int32_t i = 0; i < fade->m_view.modelCount; ++i)
        panels += fade->m_view.models[size_t(i)].GetRenderItem() ? 1 : 0;
    EXPECT_EQ(panels, 4) << "wipe_panel_1 .. 4; the camera's nodes have no model";
    auto* listener = Track(new tWipeTestListener("LISTENER"));
    TWWorldEntity_RequestFade(listener, false);
    Step(4, 1.0f / 32.0f);
    const double partly = CoveredShare();
    EXPECT_GT(partly, 0.05) << "the panels are on their way in";
    EXPECT_LT(partly, 0.95);
    Step(4, 1.0f / 32.0f);
    ASSERT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 1.0f);
    EXPECT_EQ(VisiblePanels(), 4);
    EXPECT_EQ(CoveredShare(), 1.0) << "covered: no pixel of the frame shows";
    TWWorldEntity_ResetFadeRequest(listener);
    Step(4, 1.0f / 32.0f);
    const double leaving = CoveredShare();
    EXPECT_GT(leaving, 0.05) << "the panels are on their way out";
    EXPECT_LT(leaving, 0.95);
    Step(4, 1.0f / 32.0f);
    ASSERT_FLOAT_EQ(TWWorldEntity_GetFadeAmount(), 0.0f);
    EXPECT_EQ(CoveredShare(), 0.0) << "clear: the wipe draws nothing";
}

}  // namespace
