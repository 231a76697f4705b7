// What the commentator is asked for as the round goes, on the demo course:
// the categories requested after a missed putt, before a putt, at a hole's
// end and the next hole's flush, through the gate of the game mode, and the
// putt reading on its worker thread against the same putt flown here.

#include "Game/Golfer/GolferFixture.h"

#include "Core/BallHistory.h"
#include "Core/Club.h"
#include "Core/ShotLaunch.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/settings/TWGameSettings.h"
#include "PXRandom.h"
#include "PXThread.h"
#include "Core/Surface.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Course/SHCondition.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

int32_t g_commentaryEventsChallenge = -1;
int32_t CommentaryEventsChallenge()
{
    return g_commentaryEventsChallenge;
}

class CommentaryEvents : public GolferTest {
protected:
    void SetUp() override
    {
        GolferTest::SetUp();
        m_commentator = tTWCommentatorComponent::Get();
        ASSERT_NE(m_commentator, nullptr);
        m_savedMode = tTWSettingsEntity::GetGameSettings().m_gameMode;
        tTWSettingsEntity::GetGameSettings().m_gameMode = tTWGameSettings::kModeRound;
        TWCommentator_SetChallengeTypeQuery(&CommentaryEventsChallenge);
    }
    void TearDown() override
    {
        TWCommentator_SetChallengeTypeQuery(nullptr);
        tTWSettingsEntity::GetGameSettings().m_gameMode = m_savedMode;
        GolferTest::TearDown();
    }

    void SelectPutter()
    {
        tTWGolfBagComponent* bag = m_golfer->GetGolfBagComponent();
        for (int slot = 0; slot < tTWGolfBagComponent::kSlots; ++slot)
            if (bag->GetClub(slot) && bag->GetClub(slot)->GetType() == 0) {
                bag->SelectClub(slot);
                return;
            }
        FAIL() << "no putter";
    }

    // The putter in hand and the ball on the green, 5 m short of the pin,
    // where the putt breaks most; null without a pin.
    const tClub* PutterFiveMetresShort()
    {
        SelectPutter();
        pvector pin;
        if (!m_golfer->GetPinPosition(&pin))
            return nullptr;
        m_golfer->PlaceBall(pin + pvector(0.0f, -500.0f, 0.0f));
        return m_golfer->GetGolfBagComponent()->GetCurrentClub();
    }

    // The categories requested since `first`.
    std::vector<int32_t> RequestsFrom(uint32_t first) const
    {
        std::vector<int32_t> out;
        for (uint32_t i = first; i < m_commentator->GetRequestCount(); ++i)
            out.push_back(m_commentator->GetRequest(i));
        return out;
    }

    // Seeds the generator so that the next draws of PXRandom_Int(n) give these.
    static void DrawNext(uint32_t n, const std::vector<uint32_t>& draws)
    {
        for (uint32_t seed = 1;; ++seed) {
            PXRandom_SetSeed(seed);
            bool all = true;
            for (uint32_t d : draws)
                all = all && PXRandom_Int(n) == d;
            if (all) {
                PXRandom_SetSeed(seed);
                return;
            }
        }
    }

    tTWCommentatorComponent* m_commentator = nullptr;
    int32_t m_savedMode = 0;
};

TEST_F(CommentaryEvents, MissedPuttIsToldByWhereTheBallStopped)
{
    SelectPutter();
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    tTWShotInstance& shot = m_golfer->GetShotComponent()->GetShotInstance();
    const struct {
        float end;  // along the line from the start, 300 units from the pin
        int32_t category;
    } cases[] = {{-50.0f, 19}, {50.0f, 20}, {400.0f, 18}};
    for (const auto& c : cases) {
        shot.m_start = pin + pvector(300.0f, 0.0f, 0.0f);
        shot.m_rest = pin + pvector(c.end, 0.0f, 0.0f);
        shot.m_restLie = -1;
        const uint32_t first = m_commentator->GetRequestCount();
        DrawNext(3, {0});  // the one draw in three that looks at the ball
        m_commentator->CommentOnShot(m_golfer);
        EXPECT_EQ(RequestsFrom(first), std::vector<int32_t>{c.category}) << c.end;
    }
}

TEST_F(CommentaryEvents, BeforeAPuttTheScoreItPlaysForAndTheLineOfALongOne)
{
    SelectPutter();
    tTWGolferCardComponent* card = m_golfer->GetCardComponent();
    const int32_t par = card->GetCurrentHolePar();
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    const struct {
        int32_t strokes;
        float yards;
        std::vector<int32_t> expected;
    } cases[] = {
        {par - 2, 1.0f, {37}},        // for birdie; a yard out says nothing of the line
        {par + 2, 2.0f, {42, 45}},    // for triple bogey, two yards out
        {par + 3, 1.0f, {}},          // seven on a par 4: nothing
    };
    for (const auto& c : cases) {
        card->StartHole(card->GetCurrentHole());
        for (int32_t i = 0; i < c.strokes; ++i)
            card->AddStroke();
        m_golfer->PlaceBall(pin + pvector(c.yards * 91.44f, 0.0f, 0.0f));
        const uint32_t first = m_commentator->GetRequestCount();
        m_commentator->PrePuttStep();
        EXPECT_EQ(RequestsFrom(first), c.expected) << c.strokes;
    }
}

TEST_F(CommentaryEvents, HoleEndWithNoCoinsSaysNothingAndTheFlushSaysItAll)
{
    tTWGolferCardComponent* card = m_golfer->GetCardComponent();
    const int32_t over[3] = {0, 2, 1};  // holes 1 to 3, then better on hole 4
    for (int32_t h = 1; h <= 3; ++h) {
        card->StartHole(h);
        for (int32_t i = 0; i < tTWGolferCardComponent::GetHolePar(h) + over[h - 1]; ++i)
            card->AddStroke();
        card->SetHoleFinished(true);
        card->RecordHole(h);
    }
    card->StartHole(4);
    uint32_t first = m_commentator->GetRequestCount();
    DrawNext(2, {0, 0, 0});
    m_commentator->CommentAfterHole(m_game);
    EXPECT_TRUE(RequestsFrom(first).empty());
    first = m_commentator->GetRequestCount();
    m_commentator->FlushHoleComments(m_game);
    EXPECT_EQ(RequestsFrom(first), (std::vector<int32_t>{6, 7, 3, 5}));
    first = m_commentator->GetRequestCount();
    m_commentator->FlushHoleComments(m_game);
    EXPECT_EQ(RequestsFrom(first), (std::vector<int32_t>{6, 7, 3, 5})) << "the flags are cleared by the flush";
}

TEST_F(CommentaryEvents, AChallengeOtherThanAMatchUpIsGatedButItsEndIsTold)
{
    SelectPutter();
    tTWSettingsEntity::GetGameSettings().m_gameMode = tTWGameSettings::kModeChallenge;
    g_commentaryEventsChallenge = 0;
    const uint32_t first = m_commentator->GetRequestCount();
    m_commentator->CommentOnShot(m_golfer);
    m_commentator->IntroduceHole();
    EXPECT_TRUE(RequestsFrom(first).empty());
    m_commentator->CommentChallengeEnd(true);
    EXPECT_EQ(RequestsFrom(first), std::vector<int32_t>{54});
    g_commentaryEventsChallenge = 3;
    m_commentator->IntroduceHole();
    EXPECT_EQ(RequestsFrom(first).size(), 3u) << "a match-up speaks";
    g_commentaryEventsChallenge = -1;
}

// The straight putt at the pin flown here by the golf core in the golfer's
// own ball: its break seen from where it started, in degrees.
float CommentaryEventsPuttFlownHere(tTWGolferEntity* golfer)
{
    tBall& ball = golfer->GetBallEntity()->GetBall();
    const pvector start = golfer->GetBallEntity()->GetPosition();
    pvector pin;
    golfer->GetPinPosition(&pin);
    const tClub* putter = nullptr;
    tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
    for (int slot = 0; slot < tTWGolfBagComponent::kSlots && !putter; ++slot)
        if (bag->GetClub(slot) && bag->GetClub(slot)->GetType() == 0)
            putter = bag->GetClub(slot);
    const float heading = (pin - start).AngleXY();
    tShotLaunch launch;
    launch.aimAngle = heading;
    launch.clubItemId = putter->GetItemId();
    tShotLaunch scratch;
    launch.clubheadSpeed = putter->FindSwingSpeed((pin - start).Length(), &scratch, true);
    launch.wantedDistance = (pin - start).Length();
    launch.ClassifyShape();
    putter->ComputeLaunchFrame(&launch);
    putter->ComputeImpact(&ball, &launch);
    launch.RotateAboutZ(heading);
    launch.ApplyLieSlope(ball);
    ball.Launch(launch.ballVelocity, launch.ballSpin);
    for (int step = 0; step < 60 * 120; ++step) {
        ball.Update();
        if (!ball.IsMoving())
            break;
    }
    const float degrees = ((ball.GetHistory()->GetLastSamplePosition() - start).AngleXY() - heading) * 57.295776f;
    return std::remainder(degrees, 360.0f);
}

TEST_F(CommentaryEvents, PuttReadingOnTheWorkerMatchesThePuttFlownHereAndOnlyOncePerShot)
{
    const tClub* putter = PutterFiveMetresShort();
    ASSERT_NE(putter, nullptr);
    m_commentator->ResetShotFlags();
    m_commentator->SetPuttBreak(1000.0f);
    const uint32_t before = tTWCommentatorComponent::GetReadingCount();
    m_commentator->SignalPreShotWith(putter);
    m_commentator->SignalPreShotWith(putter);  // the swing reset again: no second reading
    for (int i = 0; i < 2000 && tTWCommentatorComponent::GetReadingCount() == before; ++i) {
        RunFrames(1);  // frames go on while the reading runs
        PXThread_Sleep(1);
    }
    ASSERT_EQ(tTWCommentatorComponent::GetReadingCount(), before + 1);
    const float read = m_commentator->GetPuttBreak();
    EXPECT_GT(read, -180.0f);
    EXPECT_LE(read, 180.0f);
    EXPECT_GT(std::fabs(read), 0.2f) << "this putt breaks";
    EXPECT_NEAR(read, CommentaryEventsPuttFlownHere(m_golfer), 0.01f);
    PXThread_Sleep(50);
    EXPECT_EQ(tTWCommentatorComponent::GetReadingCount(), before + 1);
}

// While a reading runs (a thread holds the reading's lock in its place), the
// main thread hands the next putt over and runs its frames without waiting
// for it; the reading follows once the lock is let go.
TEST_F(CommentaryEvents, APuttSignalAndTheFramesGoOnWhileAReadingRuns)
{
    const tClub* putter = PutterFiveMetresShort();
    ASSERT_NE(putter, nullptr);
    tPXMutex* reading = tTWCommentatorComponent::GetReadingMutex();
    ASSERT_NE(reading, nullptr);

    std::atomic<bool> held{false}, mainDone{false}, gaveUp{false};
    std::thread longReading([&] {
        reading->Lock(1);
        held = true;
        // Long enough for any frame; a main thread stuck on the lock shows
        // as the wait running out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!mainDone && std::chrono::steady_clock::now() < deadline)
            PXThread_Sleep(1);
        gaveUp = !mainDone;
        reading->Unlock();
    });
    while (!held)
        PXThread_Sleep(1);
    const uint32_t before = tTWCommentatorComponent::GetReadingCount();
    m_commentator->ResetShotFlags();
    m_commentator->SetPuttBreak(1000.0f);
    m_commentator->SignalPreShotWith(putter);
    RunFrames(3);
    mainDone = true;
    longReading.join();
    EXPECT_FALSE(gaveUp) << "the main thread waited for the reading in progress";

    for (int i = 0; i < 2000 && tTWCommentatorComponent::GetReadingCount() == before; ++i) {
        RunFrames(1);
        PXThread_Sleep(1);
    }
    EXPECT_EQ(tTWCommentatorComponent::GetReadingCount(), before + 1);
    EXPECT_NEAR(m_commentator->GetPuttBreak(), CommentaryEventsPuttFlownHere(m_golfer), 0.01f);
}

}  // namespace

namespace {

float CommentaryEventsVar(const char* name)
{
    tSHConditionVariable* v = SHCondition_FindVariable(name);
    return v ? v->GetValue(0) : -1000.0f;
}

int32_t CommentaryEventsSurfaceWith(uint32_t flags)
{
    for (int32_t id = 0; id < kSurfaceRecords; ++id)
        if (Surface_HasFlags(id, flags))
            return id;
    return -1;
}

int32_t CommentaryEventsHoleOfPar(int32_t par)
{
    for (int32_t h = 1; h <= tTWGolferCardComponent::kHoles; ++h)
        if (tTWGolferCardComponent::GetHolePar(h) == par)
            return h;
    return 0;
}

// The state of play as the lines' conditions read it, the cases as a table.
TEST_F(CommentaryEvents, VariablesReadTheStateOfPlay)
{
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    // Yards rounded to the nearest: 137 units are 1.498 yards, 138 are 1.509.
    for (const auto& c : {std::pair<float, float>{137.0f, 1.0f}, {138.0f, 2.0f}}) {
        m_golfer->PlaceBall(pin + pvector(c.first, 0.0f, 0.0f));
        EXPECT_EQ(CommentaryEventsVar("PIN_DISTANCE"), c.second) << c.first;
    }

    tTWGolferCardComponent* card = m_golfer->GetCardComponent();
    const struct {
        int32_t par;
        int32_t strokes;  // already played on the hole
        float shotCount, underPar, halve;
    } cases[] = {
        {4, 0, 1, 3, 0},  // a par 4's first stroke counts 1 and is 3 under par
        {4, 1, 2, 2, 1},  // its second can halve the hole
        {4, 2, 3, 1, 0},
        {5, 1, 2, 3, 1},  // a par 5 too, on the second
        {5, 2, 3, 2, 0},
    };
    // The demo course has no par 5: its last hole plays as one here.
    tSHCourseInfoComponent* info = tSHCourseEntity::Find()->GetInfo();
    const int32_t lastHole = info->GetCourseInfo().GetHoleCount();
    auto* longHole = const_cast<tCourseInfo::tHole*>(info->GetHole(lastHole));
    ASSERT_NE(longHole, nullptr);
    const int32_t savedPar = longHole->par;
    for (const auto& c : cases) {
        if (c.par == 5)
            longHole->par = 5;
        const int32_t hole = CommentaryEventsHoleOfPar(c.par);
        ASSERT_NE(hole, 0) << c.par;
        card->StartHole(hole);
        for (int32_t i = 0; i < c.strokes; ++i)
            card->AddStroke();
        ASSERT_EQ(CommentaryEventsVar("HOLE_PAR"), float(c.par));
        EXPECT_EQ(CommentaryEventsVar("SHOT_COUNT"), c.shotCount) << c.par << " " << c.strokes;
        EXPECT_EQ(CommentaryEventsVar("SHOTS_UNDER_PAR"), c.underPar) << c.par << " " << c.strokes;
        EXPECT_EQ(CommentaryEventsVar("SHOT_COULD_HALVE_HOLE"), c.halve) << c.par << " " << c.strokes;
    }
    longHole->par = savedPar;

    // From the green into the cup went in, but was not chipped in; from the
    // fairway it was.
    const int32_t green = CommentaryEventsSurfaceWith(kSurfaceGreen);
    const int32_t fairway = CommentaryEventsSurfaceWith(kSurfaceFairway);
    const int32_t cup = CommentaryEventsSurfaceWith(kSurfaceCup);
    ASSERT_TRUE(green >= 0 && fairway >= 0 && cup >= 0);
    tTWShotInstance& shot = m_golfer->GetShotComponent()->GetShotInstance();
    for (const auto& c : {std::pair<int32_t, float>{green, 0.0f}, {fairway, 1.0f}}) {
        shot.m_startLie = c.first;
        shot.m_restLie = cup;
        EXPECT_EQ(CommentaryEventsVar("SHOT_WENT_IN"), 1.0f) << c.first;
        EXPECT_EQ(CommentaryEventsVar("CHIPPED_IN"), c.second) << c.first;
    }
}

}  // namespace

namespace {

// The challenges' comments through the sound manager: the player's turn asks
// each type's own line, the opponent's turn one time in five; after a shot,
// driving and approach by the shot's rating, putting by how near the ball
// finished, a match-up nothing.
TEST_F(CommentaryEvents, ChallengeTurnsAndShotsAskTheirTypesLines)
{
    tTWSettingsEntity::GetGameSettings().m_gameMode = tTWGameSettings::kModeChallenge;
    for (const auto& c : {std::pair<int32_t, int32_t>{0, 49}, {1, 56}, {2, 62}, {3, 68}}) {
        g_commentaryEventsChallenge = c.first;
        const uint32_t first = m_commentator->GetRequestCount();
        m_sound->CommentChallengeStart(false);
        EXPECT_EQ(RequestsFrom(first), std::vector<int32_t>{c.second}) << c.first;
    }
    for (const auto& c : {std::pair<uint32_t, std::vector<int32_t>>{0, {50}}, {1, {}}, {4, {}}}) {
        const uint32_t first = m_commentator->GetRequestCount();
        DrawNext(5, {c.first});
        m_sound->CommentChallengeStart(true);
        EXPECT_EQ(RequestsFrom(first), c.second) << c.first;
    }

    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    tTWShotInstance& shot = m_golfer->GetShotComponent()->GetShotInstance();
    const struct {
        int32_t type;
        int16_t rating;
        float yardsOut;
        std::vector<int32_t> asked;
    } cases[] = {
        {0, 0, 9, {51}}, {0, 1, 9, {51}}, {0, 2, 9, {52}}, {0, 3, 9, {53}}, {0, 4, 9, {53}},
        {1, 1, 9, {57}}, {1, 2, 9, {58}}, {1, 4, 9, {59}},
        {2, 4, 1.4f, {63}}, {2, 0, 1.6f, {64}}, {2, 0, 3.4f, {64}}, {2, 0, 3.6f, {65}},
        {3, 0, 0, {}},
    };
    for (const auto& c : cases) {
        g_commentaryEventsChallenge = c.type;
        shot.m_rating = c.rating;
        shot.m_rest = pin + pvector(c.yardsOut * 91.44f, 0.0f, 0.0f);
        const uint32_t first = m_commentator->GetRequestCount();
        m_sound->CommentChallengeShot();
        EXPECT_EQ(RequestsFrom(first), c.asked) << c.type << " " << c.rating << " " << c.yardsOut;
    }
    g_commentaryEventsChallenge = -1;
}

}  // namespace
