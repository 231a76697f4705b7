// The three-click swing with a scripted golfer: the road from address to the
// strike, the meter's turn, the putter's straight putt, missed presses, the
// shape of an accuracy press, presses while the screen fades, club changes
// and the stance.

#include "Game/Golfer/SwingFixture.h"

#include "Core/Club.h"
#include "Game/Golfer/TW3ClickEntity.h"
#include "Shared/Entities/SHGridEntity.h"

#include <cmath>

namespace {

// Equal to the default step of Press, so plain frames and press frames last the same.
constexpr float kFrame = 1.0f / 60.0f;

class ThreeClickTest : public SwingTest {
protected:
    void SetUp() override
    {
        SwingTest::SetUp();
        // The swing takes the golfer in its constructor, so the base SetUp has to run first.
        m_swing = Track(new tTW3ClickEntity(tCGHash("TWGolfer01_Swing"), m_golfer));
    }
    void TearDown() override
    {
        // The shift query is set through a free function, not on the swing, so it is taken back
        // here to keep one test's answer from reaching the next.
        TW3Click_SetShiftQuery(nullptr);
        SwingTest::TearDown();
    }
    // StartSwing and the frames to ReadyForSwing.
    void Address()
    {
        // The first update after StartSwing reaches CaddyView and the second ReadyForSwing, hence
        // the two ticks. No button may be pressed meanwhile.
        m_swing->StartSwing();
        Tick(m_swing, kFrame);
        Tick(m_swing, kFrame);
        ASSERT_STREQ(m_swing->GetStateName(), "ReadyForSwing");
    }
    // Slot 13 holds the putter in the demo bag; the meter and stance tests rely on it.
    void SelectPutter() { m_golfer->m_bag->SelectClub(13); }

    tTW3ClickEntity* m_swing = nullptr;
};

TEST_F(ThreeClickTest, ThreeClicksStrikeWithAimPowerAndCappedAccuracy)
{
    Address();
    Press(m_swing, tTWSwingEntity::kButton1);
    EXPECT_STREQ(m_swing->GetStateName(), "BackSwing");
    EXPECT_TRUE(m_golfer->m_held);
    // The default table runs the meter its full length in a second.
    Tick(m_swing, 0.5f);
    // The two halves add up to one second, which brings the meter to exactly 1. The press before
    // them did not advance it.
    Tick(m_swing, 0.5f);
    EXPECT_FLOAT_EQ(m_swing->GetMeter(), 1.0f);
    Press(m_swing, tTWSwingEntity::kButton1);
    EXPECT_STREQ(m_swing->GetStateName(), "ForeSwing");
    EXPECT_FLOAT_EQ(m_swing->GetPower(), 1.0f);
    // The meter falls at the speed it rose: 1.0 less 0.75 leaves 0.25.
    Tick(m_swing, 0.75f);
    EXPECT_FLOAT_EQ(m_swing->GetMeter(), 0.25f);
    Press(m_swing, tTWSwingEntity::kButton1);
    EXPECT_STREQ(m_swing->GetStateName(), "PlayAnim");
    // The press came at 0.25 but accuracy is capped at 0.1, the same edge past which a late press
    // counts as missed.
    EXPECT_FLOAT_EQ(m_swing->GetAccuracy(), 0.1f);
    EXPECT_FALSE(m_golfer->m_held);

    // The strike waits for the swing's key time 3 and falls in that update.
    Tick(m_swing, kFrame);
    EXPECT_EQ(m_golfer->m_strikes, 0);
    // Set only now because starting the swing animation cleared the flag. The frame before shows
    // that the swing does not strike by itself.
    m_golfer->m_keyReached = true;
    Tick(m_swing, kFrame);
    ASSERT_EQ(m_golfer->m_strikes, 1);
    EXPECT_STREQ(m_swing->GetStateName(), "StrikeBall");
    // This is the golfer's own aim angle, m_aim, passed on unchanged.
    EXPECT_FLOAT_EQ(m_golfer->m_shotAim, 0.25f);
    // Power goes to the shot in percent: a meter reading of 1.0 becomes 100.
    EXPECT_FLOAT_EQ(m_golfer->m_struckPower, 100.0f);
    const float outer = m_swing->GetOuterZone();
    // The accuracy of 0.1 is ten percent, nine beyond the one percent inner zone, measured against
    // the width of the outer zone. On the tee the outer zone is 10, so 9 / 9 gives a full shape of
    // 1.
    EXPECT_FLOAT_EQ(m_golfer->m_shape, std::pow(std::min(1.0f, 9.0f / (outer - 1.0f)), 1.5f));
    EXPECT_EQ(m_swing->GetHudView().visiblePanels, 0u);
    Tick(m_swing, kFrame);
    EXPECT_STREQ(m_swing->GetStateName(), "Idle");
    EXPECT_EQ(m_golfer->m_calls, (std::vector<std::string>{"Strike", "WatchShot"}));
    EXPECT_EQ(m_golfer->m_played, (std::vector<std::string>{"ShotIdle(0)", "ForeSwing(200)", "ForeSwing(50)"}));
}

TEST_F(ThreeClickTest, MeterTurnsAtItsTopAndThePutterPuttsStraight)
{
    struct Case {
        int slot;
        float top;
    };
    // A full club can be overswung to 1.1, while the putter's meter turns at 1.0.
    for (const Case& c : {Case{0, 1.1f}, Case{13, 1.0f}}) {
        SCOPED_TRACE(c.slot);
        m_golfer->m_bag->SelectClub(c.slot);
        Address();
        Press(m_swing, tTWSwingEntity::kButton1);
        float highest = -1.0f;
        // Thirty steps of 0.05 s make 1.5 s, enough to reach either top and be on the way down:
        // about 0.7 with the full club and 0.5 with the putter.
        for (int i = 0; i < 30; ++i) {
            Tick(m_swing, 0.05f);
            highest = std::max(highest, m_swing->GetMeter());
        }
        EXPECT_FLOAT_EQ(highest, c.top);
        EXPECT_FALSE(m_swing->IsRising());
        EXPECT_LT(m_swing->GetMeter(), c.top);
        // The reset message drops the swing to Idle from the middle of the backswing, so the next
        // case can address the ball afresh.
        m_swing->HandleMessage(tCGHash("MSG_SWING_RESET"), nullptr);
        EXPECT_STREQ(m_swing->GetStateName(), "Idle");
    }

    // With the putter the power press goes straight to the swing, accuracy 0.
    SelectPutter();
    Address();
    Press(m_swing, tTWSwingEntity::kButton1);
    Tick(m_swing, 0.3f);
    Press(m_swing, tTWSwingEntity::kButton1);
    EXPECT_STREQ(m_swing->GetStateName(), "PlayAnim");
    EXPECT_TRUE(m_swing->IsAccuracySet());
    EXPECT_FLOAT_EQ(m_swing->GetAccuracy(), 0.0f);
    m_golfer->m_keyReached = true;
    Tick(m_swing, kFrame);
    EXPECT_EQ(m_golfer->m_strikes, 1);
    // The press came after 0.3 s of rise, so the power is 30 percent.
    EXPECT_FLOAT_EQ(m_golfer->m_struckPower, 30.0f);
    EXPECT_FLOAT_EQ(m_golfer->m_shape, 0.0f);
}

TEST_F(ThreeClickTest, MissedPressesRestartTheAddressWithoutAStroke)
{
    // Power missed: the meter comes back down past the outer zone.
    Address();
    Press(m_swing, tTWSwingEntity::kButton1);
    // The rise to 1.1 and the fall back take about 2.2 s, well inside the 4 s this loop allows.
    // The bound lets a swing that stays in BackSwing fail the next check instead of hanging the
    // test.
    for (int i = 0; i < 40 && std::string(m_swing->GetStateName()) == "BackSwing"; ++i)
        Tick(m_swing, 0.1f);
    EXPECT_STREQ(m_swing->GetStateName(), "ResetSwing");
    EXPECT_FALSE(m_swing->IsPowerSet());
    // ResetSwing finds its own way back to the address in two frames, without another StartSwing.
    Tick(m_swing, kFrame);
    Tick(m_swing, kFrame);
    EXPECT_STREQ(m_swing->GetStateName(), "ReadyForSwing");

    // Accuracy missed: the meter falls below -0.1.
    Press(m_swing, tTWSwingEntity::kButton1);
    Tick(m_swing, 0.5f);
    Press(m_swing, tTWSwingEntity::kButton1);
    ASSERT_STREQ(m_swing->GetStateName(), "ForeSwing");
    // From a power of 0.5 this brings the meter to -0.05, still within the limit, so a late press
    // would count. The next 0.1 s takes it to -0.15 and the swing is given up.
    Tick(m_swing, 0.55f);
    EXPECT_STREQ(m_swing->GetStateName(), "ForeSwing");
    Tick(m_swing, 0.1f);
    EXPECT_STREQ(m_swing->GetStateName(), "ResetSwing");
    // A few more frames make sure that no strike follows late from the abandoned swing.
    for (int i = 0; i < 5; ++i)
        Tick(m_swing, kFrame);
    EXPECT_EQ(m_golfer->m_strikes, 0);
    EXPECT_FALSE(m_swing->IsAccuracySet());
}

TEST_F(ThreeClickTest, ShapeOfAnAccuracyPress)
{
    struct Case {
        float accuracy;
        float outer;
        bool leftHanded;
        float shape;
    };
    // Accuracy is taken in percent, less an inner zone of 1, over the outer zone less 1, capped at
    // 1 and raised to 1.5. For 0.055 and outer 10 that is 4.5 / 9 = 0.5, so about 0.354. With
    // outer 3, 9 / 2 is capped to 1. The sign follows the press and flips for a left-hander; on or
    // inside the inner zone the shape is 0.
    const Case cases[] = {
        {-0.1f, 10.0f, false, -1.0f},
        {0.1f, 10.0f, false, 1.0f},
        {0.01f, 10.0f, false, 0.0f},
        {-0.01f, 10.0f, false, 0.0f},
        {0.0f, 10.0f, false, 0.0f},
        {0.055f, 10.0f, false, std::pow(0.5f, 1.5f)},
        {0.055f, 10.0f, true, -std::pow(0.5f, 1.5f)},
        {-0.1f, 10.0f, true, 1.0f},
        {0.1f, 3.0f, false, 1.0f},
        // An outer zone not beyond the inner one: the full shape past it.
        {0.02f, 1.0f, false, 1.0f},
        {-0.02f, 0.5f, false, -1.0f},
        {-0.02f, 0.0f, true, 1.0f},
        {0.005f, 0.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        const float e = tTW3ClickEntity::ShapeFromAccuracy(c.accuracy, c.outer, c.leftHanded);
        // An outer zone of 1 would make the divisor 0, so the result is checked to be a real
        // number as well.
        EXPECT_TRUE(std::isfinite(e));
        EXPECT_NEAR(e, c.shape, 1e-5f) << c.accuracy << " outer " << c.outer << " left " << c.leftHanded;
    }
}

TEST_F(ThreeClickTest, FadedScreenAnswersFalseAndKeepsHudRequests)
{
    // Any test value above 0 stands for a fade in progress; the requests below are made during it
    // and must survive it.
    m_golfer->m_fade = 0.5f;
    m_swing->HandleMessage(tCGHash("HUD_GO_FORWARD"), nullptr);
    m_swing->HandleMessage(tCGHash("HUD_GO_BACK"), nullptr);
    m_swing->RequestSkip();
    m_golfer->m_input.m_pressed = tTWSwingEntity::kButton1 | tTWSwingEntity::kButton3 | tTWSwingEntity::kButton4;
    EXPECT_FALSE(m_swing->IsConfirmPressed());
    EXPECT_FALSE(m_swing->IsBackPressed());
    EXPECT_FALSE(m_swing->IsSkipPressed());
    EXPECT_FALSE(m_swing->IsButton1Pressed());
    EXPECT_FALSE(m_swing->IsButton3Pressed());
    EXPECT_FALSE(m_swing->IsButton4Pressed());
    EXPECT_TRUE(m_swing->HasGoForwardPending());
    EXPECT_TRUE(m_swing->HasGoBackPending());
    // Cancel answers through a fade and takes the go-back request.
    EXPECT_TRUE(m_swing->IsCancelPressed());
    EXPECT_FALSE(m_swing->HasGoBackPending());

    // With the buttons cleared, a true answer below can come only from the requests kept through
    // the fade. Each is used up by the first query that sees it, so the second query is false.
    m_golfer->m_input.m_pressed = 0;
    m_golfer->m_fade = 0.0f;
    EXPECT_TRUE(m_swing->IsConfirmPressed());
    EXPECT_FALSE(m_swing->HasGoForwardPending());
    EXPECT_FALSE(m_swing->IsConfirmPressed());
    EXPECT_TRUE(m_swing->IsSkipPressed());
    EXPECT_FALSE(m_swing->IsSkipPressed());

    // The HUD's requests count only for a keyboard-and-mouse current golfer.
    m_golfer->m_currentControlType = 1;
    m_swing->HandleMessage(tCGHash("HUD_GO_FORWARD"), nullptr);
    EXPECT_FALSE(m_swing->IsConfirmPressed());
    // Without an input object nothing is pressed.
    m_golfer->m_currentControlType = 0;
    m_golfer->m_hasInput = false;
    EXPECT_FALSE(m_swing->IsButton1Pressed());
    EXPECT_FALSE(m_swing->IsLLWingPressed());
}

TEST_F(ThreeClickTest, WingButtonsStepTheBagAndRefitTheTarget)
{
    // Club changes are made from ReadyForSwing, so the address comes first.
    Address();
    Press(m_swing, tTWSwingEntity::kButtonLWing);
    EXPECT_EQ(m_golfer->m_bag->GetCurrentSlot(), 0);
    EXPECT_EQ(m_golfer->m_fits, 1);
    Press(m_swing, tTWSwingEntity::kButtonRWing);
    EXPECT_EQ(m_golfer->m_bag->GetCurrentSlot(), 1);
    EXPECT_EQ(m_golfer->m_fits, 2);
    // No button is down here, so the bag stays put and the target is not fitted again.
    EXPECT_FALSE(m_swing->UpdateClubSelection());
    EXPECT_EQ(m_golfer->m_fits, 2);
    Press(m_swing, tTWSwingEntity::kButton3);
    // The type started at 3, so one step wraps it to 0.
    EXPECT_EQ(m_golfer->m_shotType, 0);
}

TEST_F(ThreeClickTest, StanceFollowsShiftAndMirrorsForLeftHanders)
{
    TW3Click_SetShiftQuery([] { return true; });
    for (bool left : {false, true}) {
        SCOPED_TRACE(left);
        m_golfer->m_leftHanded = left;
        m_golfer->m_path = 0.0f;
        m_golfer->m_ballOffset = 0.0f;
        Address();
        m_golfer->m_input.m_held = tTWSwingEntity::kLeft | tTWSwingEntity::kUp;
        // The stance moves by 1 a second, so 0.25 s gives 0.25. Only the path is mirrored for a
        // left-hander; the ball offset has the same sign for both.
        Tick(m_swing, 0.25f);
        // Released before the next step, as a direction still held would go on moving the stance.
        m_golfer->m_input.m_held = 0;
        EXPECT_FLOAT_EQ(m_golfer->m_path, left ? -0.25f : 0.25f);
        EXPECT_FLOAT_EQ(m_golfer->m_ballOffset, -0.25f);
        m_golfer->m_input.m_held = tTWSwingEntity::kRight;
        // Five seconds would carry the path far past the end, so this checks that it stops at 1
        // either way.
        for (int i = 0; i < 10; ++i)
            Tick(m_swing, 0.5f);
        m_golfer->m_input.m_held = 0;
        EXPECT_FLOAT_EQ(m_golfer->m_path, left ? 1.0f : -1.0f);
    }
    // The putter has no stance.
    SelectPutter();
    m_golfer->m_path = 0.0f;
    m_golfer->m_input.m_held = tTWSwingEntity::kLeft;
    // Shift still answers true and left is held, so the putter alone is what keeps the path at 0.
    Tick(m_swing, 0.25f);
    EXPECT_FLOAT_EQ(m_golfer->m_path, 0.0f);
}

TEST_F(ThreeClickTest, StickDeviationIsASignedRoot)
{
    struct Case {
        float back, fore, result;
    };
    // The result is the square root of back minus fore with its sign kept, limited to 1 either
    // way: 0.25 gives 0.5, -4 gives -2 and so -1, and equal values cancel to 0.
    for (const Case& c : {Case{0.25f, 0.0f, 0.5f}, Case{-4.0f, 0.0f, -1.0f}, Case{0.0f, 0.25f, -0.5f},
                          Case{3.0f, -3.0f, 1.0f}, Case{0.5f, 0.5f, 0.0f}}) {
        m_swing->SetBackSwingStick(c.back);
        m_swing->SetForeSwingStick(c.fore);
        EXPECT_FLOAT_EQ(m_swing->GetStickDeviation(), c.result) << c.back << " " << c.fore;
    }
}

}  // namespace

namespace {

TEST_F(ThreeClickTest, OuterZoneFromTheClubsLieBehaviour)
{
    // Tee, fairway and green give ten percent; other lies three to six.
    struct Case {
        const char* lie;
        float low, high;
    };
    // The zone is in percent of the meter. The poorer lies are checked against a range, not an
    // exact figure.
    for (const Case& c : {Case{"tee", 10.0f, 10.0f}, Case{"fairway", 10.0f, 10.0f}, Case{"green", 10.0f, 10.0f},
                          Case{"rough", 3.0f, 6.0f}, Case{"sand", 3.0f, 6.0f}}) {
        // The swing asks the golfer for the lie at each query, so changing it takes effect without
        // a new address.
        m_golfer->m_lie = Surface_FindLoadedByName(c.lie);
        ASSERT_NE(m_golfer->m_lie, nullptr) << c.lie;
        EXPECT_GE(m_swing->GetOuterZone(), c.low) << c.lie;
        EXPECT_LE(m_swing->GetOuterZone(), c.high) << c.lie;
    }
    m_golfer->m_lie = nullptr;
    EXPECT_FLOAT_EQ(m_swing->GetOuterZone(), 10.0f);
    // A swing without a golfer must still answer: it gives a zone of 100 and no button pressed.
    tTW3ClickEntity* alone = Track(new tTW3ClickEntity(tCGHash("Alone_Swing"), nullptr));
    EXPECT_FLOAT_EQ(alone->GetOuterZone(), 100.0f);
    EXPECT_FALSE(alone->IsConfirmPressed());
}

}  // namespace

TEST_F(ThreeClickTest, TheSwingStepsTheSlopeGridFromAddressToTheStrike)
{
    // The grid entity has to exist before GetInstance is asked for its lines.
    Track(new tSHGridEntity(tCGHash("GridDraw")));
    tSHRenderItemOrlixLines* lines = tSHRenderItemOrlixLines::GetInstance();
    ASSERT_NE(lines, nullptr);
    // Starts from the other mode, so the 0 expected after the first step proves that the swing set
    // it.
    lines->SetLineMode(1);
    // Each step: the buttons pressed (0: a plain frame), the state reached,
    // the grid's visibility override and line mode after it.
    const struct {
        uint32_t press;
        const char* state;
        int32_t visibility, mode;
    } steps[] = {
        {0, "CaddyView", 0, 0},
        {0, "ReadyForSwing", 0, 0},
        {tTWSwingEntity::kButton2, "ZoomToTarget", 0, 1},
        {tTWSwingEntity::kButton1, "CaddyView", 0, 0},
        {0, "ReadyForSwing", 0, 0},
        {tTWSwingEntity::kButton1, "BackSwing", 0, 0},
        {tTWSwingEntity::kButton1, "ForeSwing", 0, 0},
        {tTWSwingEntity::kButton1, "PlayAnim", 2, 0},
    };
    // StartSwing is called directly instead of through Address, because the table checks the
    // CaddyView frame too.
    m_swing->StartSwing();
    for (const auto& step : steps) {
        Press(m_swing, step.press, 0.25f);
        // Each step starts from the state the last one reached, so a wrong state ends the test
        // here.
        ASSERT_STREQ(m_swing->GetStateName(), step.state);
        EXPECT_EQ(lines->GetVisibilityOverride(), step.visibility) << step.state;
        EXPECT_EQ(lines->GetLineMode(), step.mode) << step.state;
    }
    // The override of 2 set on entering PlayAnim hides the grid for the strike.
    EXPECT_FALSE(lines->IsShown());
}
