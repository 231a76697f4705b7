// The screen-wipe entity "ENT_FADE": how long a wipe takes at any frame
// rate, the screen fade that follows it, who is told at its ends, and what a
// covered and a clear screen look like on the headless GL device.

#include "../GameFixture.h"

#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/FrontEnd/TWFade.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXScreen.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

class FadeTest : public GameDataTest {
protected:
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

}  // namespace
