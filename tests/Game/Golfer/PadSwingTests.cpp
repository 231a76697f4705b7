// The two pad swings with a scripted golfer and sticks: the Orlix swing's
// wind-up, tempo, unwinding and sideways stick; the Velstra swing's strike
// arithmetic, club factors, vertical stick, left-handed mirror and road to
// the strike; swapping between them.

#include "Game/Golfer/SwingFixture.h"

#include "Core/Club.h"
#include "Game/Golfer/TWOrlixSwingEntity.h"
#include "Game/Golfer/TWPS3MotionSwingEntity.h"
#include "Game/Golfer/TWVelstraEntity.h"
#include "Shared/Entities/SHGridEntity.h"

#include <cmath>

namespace {

// Runs the swing entities on their own, one fixed frame per Tick, against a stub golfer that
// supplies input, bag and animation keys and records strikes, power, swaps and calls. A test
// starts a swing, ticks it to its address state, moves the sticks and checks the state name after
// the tick that should change it. Where one entity plays several cases, MSG_SWING_RESET puts it
// back before the next StartSwing. A second fixture does the same for the motion swing, which is
// checked for club choice and aiming steps and for not striking at all.
constexpr float kPadFrame = 1.0f / 60.0f;

// Both swings share one golfer, and a test ticks just the swing it is examining. Sticks and the
// strike count belong to that golfer, so they carry over from one swing or case to the next unless
// the test clears them.
class PadSwingTest : public SwingTest {
protected:
    // The base fixture goes first: the input and both constructors below need its m_golfer.
    void SetUp() override
    {
        SwingTest::SetUp();
        m_golfer->m_input.SetControlType(1);
        m_orlix = Track(new tTWOrlixSwingEntity(tCGHash("TWGolfer01_SwingA"), m_golfer));
        m_velstra = Track(new tTWVelstraEntity(tCGHash("TWGolfer01_SwingB"), m_golfer));
    }
    // Index 0 is the swing stick and index 1 the face stick. The Orlix swing winds on negative y
    // and pushes through on positive y; the Velstra swing works along x. A position holds over
    // later ticks until it is set again.
    void Stick(float x, float y, int index = 0)
    {
        m_golfer->m_input.m_stick[index][0] = x;
        m_golfer->m_input.m_stick[index][1] = y;
    }
    // Returns the first slot holding a club of the type. A negative number accepts any club
    // number, empty slots are skipped, and -1 means the bag has no match.
    int SlotOf(int32_t type, int32_t number = -1)
    {
        for (int s = 0; s < tTWGolfBagComponent::kSlots; ++s)
            if (const tClub* c = m_golfer->m_bag->GetClub(s))
                if (c->GetType() == type && (number < 0 || c->GetClubNumber() == number))
                    return s;
        return -1;
    }
    // The Orlix swing from address wound to its top (the stick pulled
    // fully back), then held there for `holdFrames`.
    void OrlixWindToTop(int holdFrames)
    {
        // One tick takes the Orlix swing from StartSwing to its address; the stick is read there
        // on the following tick.
        m_orlix->StartSwing();
        Tick(m_orlix, kPadFrame);
        ASSERT_STREQ(m_orlix->GetStateName(), "OXReadyForSwing");
        Stick(0.0f, -1.0f);
        Tick(m_orlix, kPadFrame);
        ASSERT_STREQ(m_orlix->GetStateName(), "OXBackSwing");
        // The top depends on the selected club: a maximum power of 110 gives 1.1 for the driver,
        // and 100 gives 1.0 for the putter.
        const float top = m_orlix->GetMaxPower() / 100.0f;
        // The 600 frames, 10 s, only bound the wait. The swing must stop exactly at its top and
        // not run past it, as the check after the loop demands.
        for (int i = 0; i < 600 && m_orlix->GetSwingPosition() < top; ++i)
            Tick(m_orlix, kPadFrame);
        ASSERT_FLOAT_EQ(m_orlix->GetSwingPosition(), top);
        // The stick is still pulled back here, so these frames are a pause at the top, which is
        // what lowers the tempo.
        for (int i = 0; i < holdFrames; ++i)
            Tick(m_orlix, kPadFrame);
    }
    // Pushes the stick through and plays the fore swing to impact.
    void OrlixStrike()
    {
        Stick(0.0f, 1.0f);
        Tick(m_orlix, kPadFrame);
        ASSERT_STREQ(m_orlix->GetStateName(), "OXForeSwing");
        Tick(m_orlix, kPadFrame);
        // Needs a strike count that was zero on entry, so callers clear m_strikes first. The extra
        // tick shows that the stroke waits for the animation's impact key and not just for the
        // push.
        ASSERT_EQ(m_golfer->m_strikes, 0);  // impact not reached yet
        m_golfer->m_keyReached = true;
        Tick(m_orlix, kPadFrame);
        ASSERT_EQ(m_golfer->m_strikes, 1);
    }

    tTWOrlixSwingEntity* m_orlix = nullptr;
    tTWVelstraEntity* m_velstra = nullptr;
};

TEST_F(PadSwingTest, OrlixPowerIsTheWindTimesTheTempoAtTheTop)
{
    // Tempo loses a tenth of a point per millisecond of pause: 30 frames are 500 ms and leave 50,
    // so 1.1 * 50 = 55; 15 frames are 250 ms and leave 75, so 82.5. The putter tops out at 100 and
    // ignores the pause.
    const struct {
        bool putter;
        int holdFrames;
        float power;
    } cases[] = {{false, 0, 110.0f}, {false, 30, 55.0f}, {false, 15, 82.5f}, {true, 0, 100.0f}, {true, 30, 100.0f}};
    for (const auto& c : cases) {
        m_golfer->m_strikes = 0;
        m_golfer->m_bag->SelectClub(c.putter ? SlotOf(kClubPutter) : SlotOf(kClubDriver));
        // Without the reset the second case would start from what the first left behind in the
        // same entity.
        m_orlix->HandleMessage(tCGHash("MSG_SWING_RESET"), nullptr);
        OrlixWindToTop(c.holdFrames);
        OrlixStrike();
        EXPECT_NEAR(m_golfer->m_struckPower, c.power, 0.01f) << c.putter << " " << c.holdFrames;
        EXPECT_FLOAT_EQ(m_golfer->m_shotAim, m_golfer->m_aim);
        Tick(m_orlix, kPadFrame);
        EXPECT_STREQ(m_orlix->GetStateName(), "Idle");
    }
}

TEST_F(PadSwingTest, OrlixSidewaysStickNeitherStartsNorWinds)
{
    // A pull that is mostly sideways counts for nothing, while (0.9, -0.5) counts with its
    // backward part, 0.5.
    EXPECT_FLOAT_EQ(tTWOrlixSwingEntity::BackAmount(1.0f, -0.45f), 0.0f);
    EXPECT_FLOAT_EQ(tTWOrlixSwingEntity::BackAmount(0.9f, -0.5f), 0.5f);
    // The fore amount is the stick's whole deflection with the sign of y: (0.6, 0.8) has length 1,
    // so going through at a slant loses no strength.
    EXPECT_FLOAT_EQ(tTWOrlixSwingEntity::ForeAmount(0.6f, 0.8f), 1.0f);
    EXPECT_FLOAT_EQ(tTWOrlixSwingEntity::ForeAmount(0.6f, -0.8f), -1.0f);
    m_orlix->StartSwing();
    Tick(m_orlix, kPadFrame);
    Stick(1.0f, -0.45f);
    // Half a second with the stick held at the sideways position that gave 0 above: neither state
    // nor position may creep.
    for (int i = 0; i < 30; ++i)
        Tick(m_orlix, kPadFrame);
    EXPECT_STREQ(m_orlix->GetStateName(), "OXReadyForSwing");
    EXPECT_FLOAT_EQ(m_orlix->GetSwingPosition(), 0.0f);
}

TEST_F(PadSwingTest, OrlixReleasedStickUnwindsAndAReversedUnwindLowersTheTop)
{
    m_orlix->StartSwing();
    Tick(m_orlix, kPadFrame);
    Stick(0.0f, -1.0f);
    for (int i = 0; i < 40; ++i)
        Tick(m_orlix, kPadFrame);
    const float wound = m_orlix->GetSwingPosition();
    // Enough must be wound for the ten unwinding frames further down to lower the top without
    // reaching address.
    ASSERT_GT(wound, 0.5f);
    // Let go: 100 ms later the swing unwinds.
    Stick(0.0f, 0.0f);
    // Five frames are 83 ms, still inside the wait; the sixth completes 100 ms and starts the
    // unwinding. A shorter slip of the thumb therefore doesn't break off the back swing.
    for (int i = 0; i < 5; ++i)
        Tick(m_orlix, kPadFrame);
    EXPECT_STREQ(m_orlix->GetStateName(), "OXBackSwing");
    Tick(m_orlix, kPadFrame);
    EXPECT_STREQ(m_orlix->GetStateName(), "OXUnwindSwing");
    for (int i = 0; i < 10; ++i)
        Tick(m_orlix, kPadFrame);
    EXPECT_LT(m_orlix->GetTop(), wound);
    // Pushed through from there: the stroke has the lowered top.
    OrlixStrike();
    // Power is top times tempo, so dividing by the tempo gives back the top: 55 / 50 = 1.1.
    const float top = m_golfer->m_struckPower / m_orlix->GetTempo();
    EXPECT_LT(top, wound);
    EXPECT_GT(top, 0.0f);
    EXPECT_LT(m_orlix->GetTempo(), 100.0f);  // the unwind counts as hesitation
    // Unwound all the way the address starts again, without a stroke.
    m_golfer->m_strikes = 0;
    m_orlix->HandleMessage(tCGHash("MSG_SWING_RESET"), nullptr);
    m_orlix->StartSwing();
    Tick(m_orlix, kPadFrame);
    Stick(0.0f, -1.0f);
    for (int i = 0; i < 10; ++i)
        Tick(m_orlix, kPadFrame);
    Stick(0.0f, 0.0f);
    // Two seconds cover the 100 ms wait and the unwinding of ten frames' wind with plenty to
    // spare.
    for (int i = 0; i < 120; ++i)
        Tick(m_orlix, kPadFrame);
    EXPECT_STREQ(m_orlix->GetStateName(), "OXReadyForSwing");
    EXPECT_EQ(m_golfer->m_strikes, 0);
}

// Between the back and the fore swing the animation's time moves through
// the phase tables: pushed through before the top, the back swing's time
// becomes the "ForePhase" match; released past the top, the fore swing's
// time the "BackPhase" match. A time already on the wanted side of the top
// (key time 2, 450 ms) is kept.
TEST_F(PadSwingTest, OrlixCarriesTheSwingTimeThroughThePhaseTables)
{
    // Each pair is a time in the swing being left and its match in the swing being entered. The
    // nearest entry is taken as it is: 290 goes to the pair at 300 and gives 320, where
    // interpolating would give 310.5.
    m_golfer->m_phaseTables["ForePhase"] = {{100.0f, 130.0f}, {300.0f, 320.0f}, {440.0f, 445.0f}};
    m_golfer->m_phaseTables["BackPhase"] = {{450.0f, 440.0f}, {500.0f, 380.0f}, {540.0f, 300.0f}};
    // The flag gives the direction, false into the fore swing and true into the back swing. 460 is
    // already past the top at 450 and 400 is still before it, so neither is looked up.
    EXPECT_EQ(m_orlix->MapPhase(460.0f, false), 460.0f);
    EXPECT_EQ(m_orlix->MapPhase(400.0f, true), 400.0f);
    m_orlix->StartSwing();
    Tick(m_orlix, kPadFrame);
    Stick(0.0f, -1.0f);
    for (int i = 0; i < 10; ++i)
        Tick(m_orlix, kPadFrame);
    ASSERT_STREQ(m_orlix->GetStateName(), "OXBackSwing");
    // Set after the winding ticks, because the back swing moves the animation time itself when it
    // has a span to follow.
    m_golfer->m_animTime = 290.0f;
    Stick(0.0f, 1.0f);
    Tick(m_orlix, kPadFrame);
    ASSERT_STREQ(m_orlix->GetStateName(), "OXForeSwing");
    EXPECT_EQ(m_golfer->m_animation, "ForeSwing");
    EXPECT_EQ(m_golfer->m_animTime, 320.0f);
    // Nearest to the pair at 500, so 380. Released in the fore swing, the stick starts the
    // unwinding on the very next tick, without the 100 ms wait of the back swing.
    m_golfer->m_animTime = 505.0f;
    Stick(0.0f, 0.0f);
    Tick(m_orlix, kPadFrame);
    ASSERT_STREQ(m_orlix->GetStateName(), "OXUnwindSwing");
    EXPECT_EQ(m_golfer->m_animation, "BackSwing");
    EXPECT_EQ(m_golfer->m_animTime, 380.0f);
}

TEST_F(PadSwingTest, OrlixWithoutABackSwingSpanWindsOnThePowerBarTimeAlone)
{
    // Key 2 minus key 1 is the back swing's length in the animation; here it is 0, 0 and -150, so
    // there is no span to spread the wind over.
    const struct {
        float key1, key2;
    } cases[] = {{150.0f, 150.0f}, {-1.0f, -1.0f}, {300.0f, 150.0f}};
    for (const auto& c : cases) {
        m_golfer->m_keys[1] = c.key1;
        m_golfer->m_keys[2] = c.key2;
        m_orlix->HandleMessage(tCGHash("MSG_SWING_RESET"), nullptr);
        m_orlix->StartSwing();
        Tick(m_orlix, kPadFrame);
        Stick(0.0f, -1.0f);
        // This tick only enters the back swing. If it wound as well, the 31 frames would give
        // 0.517 and miss the 0.5 expected below.
        Tick(m_orlix, kPadFrame);
        // A marker value: if the swing wrote the animation time in the next 30 frames, 77 would be
        // gone.
        m_golfer->m_animTime = 77.0f;
        for (int i = 0; i < 30; ++i)
            Tick(m_orlix, kPadFrame);
        EXPECT_STREQ(m_orlix->GetStateName(), "OXBackSwing") << c.key1;
        // 30 frames of the default 1000 ms power-bar time; the animation stays.
        EXPECT_NEAR(m_orlix->GetSwingPosition(), 0.5f, 1e-3f) << c.key1;
        EXPECT_FLOAT_EQ(m_golfer->m_animTime, 77.0f) << c.key1;
        Stick(0.0f, 0.0f);
    }
}

TEST_F(PadSwingTest, ButtonOneSwapsBehindAFade)
{
    for (tTWSwingEntity* swing : {static_cast<tTWSwingEntity*>(m_orlix), static_cast<tTWSwingEntity*>(m_velstra)}) {
        // The swap count runs on over both swings, so each pass compares with its own starting
        // value.
        const int before = m_golfer->m_swaps;
        swing->StartSwing();
        Tick(swing, kPadFrame);
        // The Velstra swing needs a second tick to reach its address; for the Orlix swing it is
        // just one more frame there.
        Tick(swing, kPadFrame);
        Press(swing, tTWSwingEntity::kButton1);
        Tick(swing, kPadFrame);
        EXPECT_EQ(m_golfer->m_swaps, before);  // waits for the fade
        // The screen is covered now, and the swap follows on the next tick, so the change of swing
        // isn't seen.
        swing->HandleMessage(tCGHash("MSG_FADE_ON"), nullptr);
        Tick(swing, kPadFrame);
        EXPECT_EQ(m_golfer->m_swaps, before + 1);
    }
    EXPECT_STREQ(m_orlix->GetStateName(), "Idle");
    EXPECT_STREQ(m_velstra->GetStateName(), "Idle");
}

TEST_F(PadSwingTest, VelstraStrikeArithmetic)
{
    // Tempo falls by hesitation / 10 but not below 50, so 500 and 900 both give 50. Power is top *
    // tempo * |swingX| * facePower / 100: 1.1 * 50 * 0.5 = 27.5 in the fourth row. The quick face
    // in the fifth adds 5 percent, 110 * 1.05 = 115.5, and takes the loft from 0.5 to 0. The
    // putter leaves out tempo, face and club factor: 1.0 * 0.8 gives 80.
    const struct {
        float top, hesitation, swingX, faceSpeed, factor;
        bool putter;
        float power, tempo, facePower, loft;
    } cases[] = {
        {1.1f, 0.0f, -1.0f, 0.0f, 1.0f, false, 110.0f, 100.0f, 100.0f, 0.5f},
        {1.1f, 0.0f, -1.0f, 0.0f, 0.9f, false, 99.0f, 100.0f, 90.0f, 0.5f},
        {1.1f, 500.0f, -1.0f, 0.0f, 1.0f, false, 55.0f, 50.0f, 100.0f, 0.5f},
        {1.1f, 900.0f, -0.5f, 0.0f, 1.0f, false, 27.5f, 50.0f, 100.0f, 0.5f},
        {1.1f, 0.0f, -1.0f, -2.828427f, 1.0f, false, 115.5f, 100.0f, 105.0f, 0.0f},
        {1.0f, 500.0f, -0.8f, -2.0f, 0.9f, true, 80.0f, 100.0f, 100.0f, 0.5f},
    };
    for (const auto& c : cases) {
        // The last argument is the loft before the strike, which comes back unchanged unless the
        // face was moving.
        const tTWVelstraEntity::tStrike s =
            tTWVelstraEntity::ComputeStrike(c.top, c.hesitation, c.swingX, c.faceSpeed, c.factor, c.putter, 0.5f);
        EXPECT_NEAR(s.power, c.power, 1e-3f) << c.factor << " " << c.hesitation << " " << c.faceSpeed;
        EXPECT_NEAR(s.tempo, c.tempo, 1e-4f);
        EXPECT_NEAR(s.facePower, c.facePower, 1e-3f);
        EXPECT_NEAR(s.loft, c.loft, 1e-4f);
    }
}

TEST_F(PadSwingTest, VelstraClubFactors)
{
    // Longer clubs give up more power, from 0.9 for the driver and 4-iron up to 1.0 for the
    // pitching wedge; the putter is not reduced.
    const struct {
        int32_t type, number;
        float factor;
    } cases[] = {{kClubDriver, -1, 0.9f}, {kClubIron, 4, 0.9f},       {kClubIron, 6, 0.95f},
                 {kClubIron, 9, 0.97f},   {kClubPitchWedge, -1, 1.0f}, {kClubPutter, -1, 1.0f}};
    for (const auto& c : cases) {
        const int slot = SlotOf(c.type, c.number);
        ASSERT_GE(slot, 0) << c.type << " " << c.number;
        EXPECT_FLOAT_EQ(tTWVelstraEntity::ClubFactor(m_golfer->m_bag->GetClub(slot)), c.factor) << c.type;
    }
    // No club at all counts as factor 1, so the strike arithmetic needs no special case for it.
    EXPECT_FLOAT_EQ(tTWVelstraEntity::ClubFactor(nullptr), 1.0f);
}

TEST_F(PadSwingTest, VelstraFullSwingStrikesAndFollowsThrough)
{
    m_golfer->m_bag->SelectClub(SlotOf(kClubIron, 4));
    m_velstra->StartSwing();
    Tick(m_velstra, kPadFrame);
    Tick(m_velstra, kPadFrame);
    ASSERT_STREQ(m_velstra->GetStateName(), "ReadyForSwing");
    Stick(1.0f, 0.0f);
    Tick(m_velstra, kPadFrame);
    ASSERT_STREQ(m_velstra->GetStateName(), "BackSwing");
    for (int i = 0; i < 600 && m_velstra->GetClubPosition() < 1.1f; ++i)
        Tick(m_velstra, kPadFrame);
    // The club stops at 1.1 and stays in BackSwing: reaching the top doesn't strike, only the
    // stick going the other way does.
    EXPECT_FLOAT_EQ(m_velstra->GetClubPosition(), 1.1f);
    EXPECT_STREQ(m_velstra->GetStateName(), "BackSwing");
    Stick(-1.0f, 0.0f);
    for (int i = 0; i < 600 && m_golfer->m_strikes == 0; ++i)
        Tick(m_velstra, kPadFrame);
    ASSERT_EQ(m_golfer->m_strikes, 1);
    EXPECT_NEAR(m_velstra->GetTop(), 1.1f, 0.01f);
    // The club settling at the top counts as hesitation; the rest is the
    // 4-iron's 0.9 of a full swing pushed through with a still face.
    EXPECT_GT(m_velstra->GetTempo(), 50.0f);
    EXPECT_LT(m_velstra->GetTempo(), 100.0f);
    EXPECT_NEAR(m_velstra->GetFacePower(), 90.0f, 1e-3f);
    // The face is still, so its power is just the club factor. A top of 1.1 with a tempo of 80
    // would give 110 * 0.8 * 0.9 = 79.2.
    EXPECT_NEAR(m_golfer->m_struckPower, m_velstra->GetTop() * 100.0f * m_velstra->GetTempo() / 100.0f * 0.9f, 1e-2f);
    // The tick that strikes also moves to FollowThru, so no tick comes between. The next one ends
    // the swing and hands the golfer on to WatchShot.
    EXPECT_STREQ(m_velstra->GetStateName(), "FollowThru");
    Tick(m_velstra, kPadFrame);
    EXPECT_STREQ(m_velstra->GetStateName(), "Idle");
    EXPECT_EQ(m_golfer->m_calls.back(), "WatchShot");
}

TEST_F(PadSwingTest, BothPadSwingsLetTheSlopeGridShowAtAddressAndHideItAtTheStrike)
{
    // The grid entity must exist before the lines are asked for, since the test needs their
    // instance.
    Track(new tSHGridEntity(tCGHash("GridDraw")));
    tSHRenderItemOrlixLines* lines = tSHRenderItemOrlixLines::GetInstance();
    ASSERT_NE(lines, nullptr);
    m_golfer->m_bag->SelectClub(SlotOf(kClubIron, 4));
    for (const bool orlix : {true, false}) {
        // Both values start away from the 0 expected at address, so each swing has to clear them
        // itself and can't pass on what the other left.
        lines->SetVisibilityOverride(2);
        lines->SetLineMode(1);
        m_golfer->m_strikes = 0;
        if (orlix) {
            m_orlix->StartSwing();
            Tick(m_orlix, kPadFrame);
            ASSERT_STREQ(m_orlix->GetStateName(), "OXReadyForSwing");
        } else {
            m_velstra->StartSwing();
            Tick(m_velstra, kPadFrame);
            Tick(m_velstra, kPadFrame);
            ASSERT_STREQ(m_velstra->GetStateName(), "ReadyForSwing");
        }
        EXPECT_EQ(lines->GetVisibilityOverride(), 0) << orlix;
        EXPECT_EQ(lines->GetLineMode(), 0) << orlix;
        if (orlix) {
            // Starts the swing again from address, so the grid is released once more before the
            // strike hides it.
            OrlixWindToTop(0);
            OrlixStrike();
        } else {
            Stick(1.0f, 0.0f);
            for (int i = 0; i < 600 && m_velstra->GetClubPosition() < 1.1f; ++i)
                Tick(m_velstra, kPadFrame);
            Stick(-1.0f, 0.0f);
            for (int i = 0; i < 600 && m_golfer->m_strikes == 0; ++i)
                Tick(m_velstra, kPadFrame);
            ASSERT_EQ(m_golfer->m_strikes, 1);
            Stick(0.0f, 0.0f);
        }
        // Override 2 keeps the lines hidden and 0 leaves them to their usual rule.
        EXPECT_EQ(lines->GetVisibilityOverride(), 2) << orlix;
        EXPECT_FALSE(lines->IsShown()) << orlix;
    }
}

TEST_F(PadSwingTest, VelstraVerticalStickKeepsTheClubStillAndPuttsAreWatched)
{
    m_velstra->StartSwing();
    Tick(m_velstra, kPadFrame);
    Tick(m_velstra, kPadFrame);
    // 0.3 to the side would start a back swing by itself. With the stick pulled far down as well,
    // the sideways part is read as 0.
    Stick(0.3f, -1.0f);
    for (int i = 0; i < 30; ++i)
        Tick(m_velstra, kPadFrame);
    EXPECT_STREQ(m_velstra->GetStateName(), "ReadyForSwing");
    EXPECT_FLOAT_EQ(m_velstra->GetSwingX(), 0.0f);
    EXPECT_FLOAT_EQ(m_velstra->GetClubPosition(), 0.0f);

    // A putt goes to WatchPutt and leaves once the camera is done.
    m_golfer->m_bag->SelectClub(SlotOf(kClubPutter));
    // The club settles where the stick is held, not at a speed set by it, so 120 frames at 0.5 end
    // near 0.5 and don't run on to the top.
    Stick(0.5f, 0.0f);
    for (int i = 0; i < 120; ++i)
        Tick(m_velstra, kPadFrame);
    ASSERT_STREQ(m_velstra->GetStateName(), "BackSwing");
    EXPECT_NEAR(m_velstra->GetClubPosition(), 0.5f, 0.03f);
    Stick(-1.0f, 0.0f);
    for (int i = 0; i < 600 && m_golfer->m_strikes == 0; ++i)
        Tick(m_velstra, kPadFrame);
    ASSERT_EQ(m_golfer->m_strikes, 1);
    EXPECT_STREQ(m_velstra->GetStateName(), "WatchPutt");
    // Two seconds of holding cost nothing here: a putt takes neither tempo nor club factor into
    // its power.
    EXPECT_NEAR(m_golfer->m_struckPower, m_velstra->GetTop() * 100.0f, 1e-3f);
    Tick(m_velstra, kPadFrame);
    EXPECT_STREQ(m_velstra->GetStateName(), "Transition");
}

// At address the golfer camera turns overhead as far as the putter's face is
// turned, and not at all with another club.
TEST_F(PadSwingTest, VelstraAtAddressTurnsTheViewOverheadAsFarAsThePuttersFace)
{
    const struct {
        int32_t club;
        bool overhead;
    } kCases[] = {{kClubPutter, true}, {kClubIron, false}};
    for (const auto& c : kCases) {
        m_golfer->m_bag->SelectClub(SlotOf(c.club));
        m_velstra->HandleMessage(tCGHash("MSG_SWING_RESET"), nullptr);
        m_velstra->StartSwing();
        Tick(m_velstra, kPadFrame);
        Tick(m_velstra, kPadFrame);
        Stick(0.0f, 0.0f);
        Stick(0.6f, 0.0f, 1);
        // One second lets the face stick take effect before it is compared.
        for (int i = 0; i < 60; ++i)
            Tick(m_velstra, kPadFrame);
        ASSERT_STREQ(m_velstra->GetStateName(), "ReadyForSwing") << c.club;
        // Checked for the iron too: its blend of 0 must come from the club and not from a face
        // that never turned.
        ASSERT_GT(std::fabs(m_velstra->GetFaceTarget()), 0.3f) << c.club;
        EXPECT_FLOAT_EQ(m_golfer->m_overheadBlend, c.overhead ? std::fabs(m_velstra->GetFaceTarget()) : 0.0f) << c.club;
        // Centred so that the next club starts with a straight face stick.
        Stick(0.0f, 0.0f, 1);
    }
}

TEST_F(PadSwingTest, VelstraLeftHandersSwingMirroredWithTheFaceReadingsSwapped)
{
    for (const bool left : {false, true}) {
        m_golfer->m_leftHanded = left;
        // Turns every stick direction below round for a left-hander, so both passes make the same
        // movement as seen by the golfer.
        const float side = left ? -1.0f : 1.0f;
        m_velstra->HandleMessage(tCGHash("MSG_SWING_RESET"), nullptr);
        m_velstra->StartSwing();
        Tick(m_velstra, kPadFrame);
        Tick(m_velstra, kPadFrame);
        // The face stick turned to the golfer's own open side.
        Stick(0.0f, 0.0f);
        Stick(side, 0.0f, 1);
        for (int i = 0; i < 60; ++i)
            Tick(m_velstra, kPadFrame);
        // The face is measured from the golfer's own side, so open is positive for both hands.
        EXPECT_GT(m_velstra->GetFace(), 0.5f) << left;
        const tTWSwingHudView& hud = m_velstra->GetHudView();
        // The panel's readings belong to screen sides instead: the same open face shows on the
        // right for a right-hander and on the left for a left-hander, with the other side at 0.
        EXPECT_GT(left ? hud.faceLeft : hud.faceRight, 50.0f) << left;
        EXPECT_FLOAT_EQ(left ? hud.faceRight : hud.faceLeft, 0.0f) << left;
        // The swing stick the other way winds the back swing.
        Stick(side, 0.0f);
        Tick(m_velstra, kPadFrame);
        EXPECT_STREQ(m_velstra->GetStateName(), "BackSwing") << left;
        Stick(0.0f, 0.0f, 1);
    }
}

}  // namespace

namespace {

// The motion swing is made with control type 2 and has a fixture of its own, since it shares
// neither stick rules nor address states with the pad swings.
class MotionSwingTest : public SwingTest {
protected:
    void SetUp() override
    {
        SwingTest::SetUp();
        m_golfer->m_input.SetControlType(2);
        m_swing = Track(new tTWPS3MotionSwingEntity(tCGHash("TWGolfer01_Swing"), m_golfer));
    }
    tTWPS3MotionSwingEntity* m_swing = nullptr;
};

TEST_F(MotionSwingTest, AfterStartSwingNoInputStrokes)
{
    m_swing->StartSwing();
    m_golfer->m_input.m_stick[0][1] = -1.0f;
    // Shifting the bit presses the buttons one at a time, up to and including kButtonLLWing, with
    // the stick pulled back throughout.
    for (uint32_t bit = 1; bit <= tTWSwingEntity::kButtonLLWing; bit <<= 1) {
        Press(m_swing, bit);
        Tick(m_swing, 1.0f / 60.0f);
    }
    // Even the impact key, which makes the Orlix swing strike, must leave this one in ResetSwing.
    m_golfer->m_keyReached = true;
    for (int i = 0; i < 60; ++i)
        Tick(m_swing, 1.0f / 60.0f);
    EXPECT_STREQ(m_swing->GetStateName(), "ResetSwing");
    EXPECT_EQ(m_golfer->m_strikes, 0);
    EXPECT_EQ(m_swing->GetHudView().visiblePanels, 0u);
    // The message is handled at once, so the state is Idle without another tick.
    EXPECT_TRUE(m_swing->HandleMessage(tCGHash("MSG_KICKED"), nullptr));
    EXPECT_STREQ(m_swing->GetStateName(), "Idle");
    EXPECT_TRUE(m_swing->HandleMessage(tCGHash("MSG_FINISHED_LOADING_COURSE"), nullptr));
}

TEST_F(MotionSwingTest, ButtonThreeWithThePutterOnlyStepsTheShotType)
{
    int putter = -1;
    // The slot is searched for and not assumed; with several putters the last one would be taken.
    for (int s = 0; s < tTWGolfBagComponent::kSlots; ++s)
        if (const tClub* c = m_golfer->m_bag->GetClub(s))
            if (c->IsPutter())
                putter = s;
    ASSERT_GE(putter, 0);
    m_golfer->m_bag->SelectClub(putter);
    m_golfer->m_input.m_pressed = tTWSwingEntity::kButton3;
    // False means the club is the same, so nothing is refitted to the target. The selection is
    // called directly here, without a tick.
    EXPECT_FALSE(m_swing->UpdateClubSelection());
    EXPECT_EQ(m_golfer->m_bag->GetCurrentSlot(), putter);
    EXPECT_EQ(m_golfer->m_fits, 0);
    // Button 1 steps back to a longer club and refits the target.
    m_golfer->m_input.m_pressed = tTWSwingEntity::kButton1;
    EXPECT_TRUE(m_swing->UpdateClubSelection());
    // Longer clubs lie in lower slots, so stepping back from the putter lowers the slot.
    EXPECT_LT(m_golfer->m_bag->GetCurrentSlot(), putter);
    EXPECT_EQ(m_golfer->m_fits, 1);
    m_golfer->m_input.m_pressed = 0;
}

TEST_F(MotionSwingTest, PointStepsAtMostEightyTowardsTheAim)
{
    const pvector p(100.0f, 200.0f, 0.0f);
    // The step is a tenth of the distance times the trigger, at most 80. From 5000 away a full
    // trigger would give 500 and is cut to 80, while 0.1 gives 50; from 300 away a full trigger
    // gives 30, and a released one doesn't move the point.
    const struct {
        pvector aim;
        float trigger;
        float length;
    } cases[] = {{pvector(100.0f, 5200.0f, 0.0f), 1.0f, 80.0f},
                 {pvector(100.0f, 5200.0f, 0.0f), 0.1f, 50.0f},
                 {pvector(400.0f, 200.0f, 0.0f), 1.0f, 30.0f},
                 {pvector(100.0f, 5200.0f, 0.0f), 0.0f, 0.0f}};
    for (const auto& c : cases) {
        const pvector out = tTWPS3MotionSwingEntity::StepTowards(p, c.aim, c.trigger);
        EXPECT_NEAR((out - p).Length(), c.length, 1e-3f) << c.trigger;
    }
}

}  // namespace
