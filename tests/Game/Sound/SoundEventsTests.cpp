// What the round sounds like, told by the names the sound manager is asked to
// play: ball and club impacts by surface and club, the gallery's reactions,
// the ambience generators' levels and places, and the club's whoosh.

#include "Game/Golfer/AnimatedGolferFixture.h"
#include "PXLib/PXSnd/SoundTestSupport.h"

#include "Core/Club.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Sound/TWAmbience.h"
#include "Game/Sound/TWCrowdAudio.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/Sound/TWSwingSound.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXRandom.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A surface id whose flags are exactly these: the next of the loaded records
// in turn (the table is loaded anew for each test).
int32_t SurfaceWithFlags(uint32_t flags)
{
    // The counter outlives each test, so successive calls hand out neighbouring ids and wrap at
    // the end of the table. With a count of N, call N + 1 takes the first call's id again and
    // overwrites its flags, so ids in use together must not outnumber the records.
    static int32_t next = 0;
    const int32_t id = next++ % Surface_GetCount();
    // The flags are replaced, not added to, so a bit the record was loaded with cannot satisfy an
    // earlier rule than the one under test.
    Surface_Get(id)->flags = flags;
    return id;
}

// The names logged from the index on.
std::vector<std::string> LoggedFrom(const tTWSoundManagerEntity* sound, uint32_t first)
{
    // `first` is a Cues() count taken before the action under test. The range from it up to the
    // present count is what that action asked for, and it is empty when nothing was asked.
    std::vector<std::string> out;
    for (uint32_t i = first; i < sound->Cues(); ++i)
        out.push_back(sound->LoggedCue(i));
    return out;
}

// These tests call the manager and its components directly and judge them by the logged names. The
// log keeps the '#' of a name with variants, so the expected lists do not depend on which variant
// is drawn.
class SoundEvents : public GolferTest {
protected:
    void SelectClubOfType(tTWGolferEntity* golfer, int32_t type)
    {
        // Empty slots give null and are passed over; the first club of the type wins.
        tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
        for (int slot = 0; slot < tTWGolfBagComponent::kSlots; ++slot)
            if (bag->GetClub(slot) && bag->GetClub(slot)->GetType() == type) {
                bag->SelectClub(slot);
                return;
            }
        // FAIL returns from this helper alone. The calling test goes on with whatever club was
        // selected before, and is marked failed.
        FAIL() << "no club of type " << type;
    }
};

// Each rule table mixes flags on purpose: where a surface carries two, the expected name shows
// which rule is tried first.
TEST_F(SoundEvents, ImpactRulesPickTheCueByClubLieAndSurfaceInOrder)
{
    // Types 1, 3 and 5 sound as wedges, 6 as an iron, 7 and 8 as woods. Sand beats rough when a
    // lie has both, and `extras` is the returned mask of further impact sounds, 0 for none. Plain
    // rough gives the BOUNDARY name and second rough the ROUGH one.
    struct {
        int32_t clubType;
        uint32_t lie;
        const char* name;
        uint32_t extras;
    } clubs[] = {
        {0, kSurfaceGreen, "CLUB_IMPACT_PUTTER#", 0},
        {9, kSurfaceRough, "CLUB_IMPACT_DRIVER_STRONG#", 0},  // a driver strong on any lie
        {9, kSurfaceSand, "CLUB_IMPACT_DRIVER_STRONG#", 0},
        {6, kSurfaceRough, "CLUB_IMPACT_IRON_BOUNDARY#", tTWSoundManagerEntity::kClubImpactRough},
        {7, kSurfaceSecondRough, "CLUB_IMPACT_WOOD_ROUGH#", tTWSoundManagerEntity::kClubImpactRough},
        {3, kSurfaceSand | kSurfaceRough, "CLUB_IMPACT_WEDGE_SAND#", tTWSoundManagerEntity::kClubImpactSand},
        {6, kSurfaceFairway, "CLUB_IMPACT_IRON_FAIRWAY#", 0},
        {8, kSurfaceTee, "CLUB_IMPACT_WOOD_FAIRWAY#", 0},
        {1, kSurfaceBoundary, "CLUB_IMPACT_WEDGE_BOUNDARY#", 0},
        {5, kSurfaceGreen, "CLUB_IMPACT_WEDGE#", 0},
        {10, kSurfaceFairway, "", 0},
    };
    for (const auto& c : clubs) {
        // Type 10 expects an empty string, so the function has to terminate the buffer even when
        // it finds no name; otherwise the comparison would read uninitialised characters.
        char name[64];
        EXPECT_EQ(tTWSoundManagerEntity::ClubImpactName(c.clubType, SurfaceWithFlags(c.lie), name, sizeof name),
                  c.extras)
            << c.name;
        EXPECT_STREQ(name, c.name);
    }
    // The whole table is built before the loop reads it, so its eleven generated surfaces are in
    // use at once. A surface table with fewer records would let a later row overwrite an earlier
    // row's flags. The tree and bush rows pass fixed ids instead of flags.
    struct {
        int32_t surface;
        // The format leaves the front of the name open: BALL_IMPACT_ put into "%sGREEN#" gives
        // BALL_IMPACT_GREEN#, the form the log shows.
        const char* format;
    } balls[] = {
        {SurfaceWithFlags(kSurfaceFlagstick | kSurfaceGreen), "%sFLAG#"},
        {SurfaceWithFlags(kSurfacePath | kSurfaceRough), "%sPATH#"},
        {SurfaceWithFlags(kSurfaceGreen | kSurfaceFairway), "%sGREEN#"},  // green before fairway
        {SurfaceWithFlags(kSurfaceFairway), "%sFAIRWAY#"},
        {SurfaceWithFlags(kSurfaceCup), "%sCUP_H#"},
        {SurfaceWithFlags(kSurfaceCupEdge), "%sCUP_SKIP#"},
        {SurfaceWithFlags(kSurfaceSecondRough), "%sROUGH#"},
        {kSurfaceIdTree, "%sTREE#"},
        {kSurfaceIdBush2, "%sBUSHES#"},
        {SurfaceWithFlags(kSurfaceWater | kSurfaceSand), "%sWATER#"},
        {SurfaceWithFlags(kSurfaceSand), "%sSAND#"},
        {SurfaceWithFlags(kSurfaceBushes), "%sBUSHES#"},
        {SurfaceWithFlags(kSurfaceDirt), "%sGREEN#"},
    };
    for (const auto& b : balls)
        EXPECT_STREQ(tTWSoundManagerEntity::BallImpactFormat(b.surface), b.format) << b.surface;
}

TEST_F(SoundEvents, PuttNearThePinSkipsTheCupOncePerShot)
{
    // Type 0 is the putter, which makes the impacts below part of a putt.
    SelectClubOfType(m_golfer, 0);
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    const int32_t green = SurfaceWithFlags(kSurfaceGreen);
    // A unit is a centimetre, so half a yard is 45.72 units: 40 lies inside it and the 50 used
    // further down lies outside.
    const pvector near = pin + pvector(40.0f, 0.0f, 0.0f);  // under half a yard
    const uint32_t first = m_sound->Cues();
    m_sound->OnBallImpact(1, 0.01f, near, green);
    // Same place and surface as the impact before, yet the green's sound is expected, because the
    // shot's one skip has been spent.
    m_sound->OnBallImpact(2, 0.01f, near, green);
    m_sound->OnBallImpact(3, 0.01f, pin + pvector(50.0f, 0.0f, 0.0f), green);  // beyond half a yard
    // Clearing re-arms the skip. The next call repeats the first one exactly and must give the cup
    // sound again.
    m_sound->ClearCupSkip();  // the next shot
    m_sound->OnBallImpact(1, 0.01f, near, green);
    EXPECT_EQ(LoggedFrom(m_sound, first),
              (std::vector<std::string>{"BALL_IMPACT_CUP_SKIP#", "BALL_IMPACT_GREEN#", "BALL_IMPACT_GREEN#",
                                        "BALL_IMPACT_CUP_SKIP#"}));
    // Sand: the scatter with the bounce.
    m_sound->OnBallImpact(1, 0.01f, pin + pvector(900.0f, 0.0f, 0.0f), SurfaceWithFlags(kSurfaceSand));
    // The newest entry is at Cues() - 1, so this reads the one before it: the scatter is asked for
    // first and the bounce second. At 900 units from the pin the cup rule cannot interfere.
    EXPECT_STREQ(m_sound->LoggedCue(m_sound->Cues() - 2), "BALL_IMPACT_SAND_SCATTER#");
    EXPECT_STREQ(m_sound->LastCue(), "BALL_IMPACT_SAND#");
}

TEST_F(SoundEvents, HoledPuttCheersByTheScoreAtTheCrowdPoint)
{
    const pvector points[2] = {pvector(0, 0, 0), pvector(100, 0, 0)};
    // The points are set through a static call and are not tied to this test's manager, so each
    // test that needs a gallery sets its own.
    tTWSoundManagerEntity::SetCrowdPoints(points, 2);
    const int32_t cup = SurfaceWithFlags(kSurfaceCup);
    tTWGolferCardComponent* card = m_golfer->GetCardComponent();
    const int32_t par = tTWGolferCardComponent::GetHolePar(card->GetCurrentHole());
    // Par and one under share the full cheer, one over and two over get clapping of falling
    // strength, and three over gets nothing.
    struct {
        int32_t over;  // the holing stroke against par
        std::vector<std::string> cues;
    } cases[] = {
        {0, {"CROWD_REACTION_CHEER_H#", "CROWD_REACTION_CHEER_M#", "CROWD_REACTION_CHEER_L#", "CROWD_REACTION_CLAPPING#"}},
        {-1, {"CROWD_REACTION_CHEER_H#", "CROWD_REACTION_CHEER_M#", "CROWD_REACTION_CHEER_L#", "CROWD_REACTION_CLAPPING#"}},
        {1, {"CROWD_CLAPPING_M#"}},
        {2, {"CROWD_CLAPPING_L#"}},
        {3, {}},
    };
    for (const auto& c : cases) {
        // Starting the hole again drops the strokes counted for the previous case, which would
        // otherwise add up from row to row.
        card->StartHole(card->GetCurrentHole());
        // The strokes before the holing one are added here. On a par 4 with `over` at -1 that is 4
        // - 1 - 1 = 2, and the ball drops with the third.
        for (int32_t i = 0; i < par + c.over - 1; ++i)
            card->AddStroke();
        const uint32_t first = m_sound->Cues();
        // The crowd component is called directly, so the ball's own impact sound does not enter
        // the log and the list holds the gallery's cues alone.
        m_sound->GetCrowdAudio()->OnSurfaceImpact(cup);
        EXPECT_EQ(LoggedFrom(m_sound, first), c.cues) << c.over;
    }
    // Without crowd points the gallery is silent.
    tTWSoundManagerEntity::SetCrowdPoints(points, 0);
    // No strokes are added this time, so the silence comes from the missing points and not from a
    // score too high to applaud.
    card->StartHole(card->GetCurrentHole());
    const uint32_t first = m_sound->Cues();
    m_sound->GetCrowdAudio()->OnSurfaceImpact(cup);
    EXPECT_EQ(m_sound->Cues(), first);
}

TEST_F(SoundEvents, PuttRunningWithinAHundredUnitsMurmursOnce)
{
    // One point is enough for a gallery; with none the component would stay silent and the test
    // would prove nothing.
    const pvector points[1] = {pvector(0, 0, 0)};
    tTWSoundManagerEntity::SetCrowdPoints(points, 1);
    pvector pin;
    ASSERT_TRUE(m_golfer->GetPinPosition(&pin));
    tTWShotInstance& shot = m_golfer->GetShotComponent()->GetShotInstance();
    // The shot is made to start 500 units from the pin with its flags cleared, so nothing left
    // from an earlier shot decides the reaction.
    shot.m_start = pin + pvector(500.0f, 0.0f, 0.0f);
    shot.ClearFlags();
    tTWCrowdAudioComponent* crowd = m_sound->GetCrowdAudio();
    tBall& ball = m_golfer->GetBallEntity()->GetBall();
    const uint32_t first = m_sound->Cues();
    // The ball is placed by hand, without running its physics. 300 and 150 are outside the hundred
    // units, 99 is the first position inside, and 60 and 20 give the component two chances to
    // repeat itself.
    for (float x : {300.0f, 150.0f, 99.0f, 60.0f, 20.0f}) {
        ball.SetPosition(pin + pvector(x, 0.0f, 0.0f));
        crowd->Update();
    }
    EXPECT_TRUE(crowd->IsAnticipationPlayed());
    // The murmur and the clapping each appear once over the three positions inside; a repeat would
    // lengthen the list.
    EXPECT_EQ(LoggedFrom(m_sound, first), (std::vector<std::string>{"CROWD_ANTICIP_PUTT_SHORT#", "CROWD_CLAPPING_M#"}));
}

TEST_F(SoundEvents, AmbienceLevelsFollowTheWindAndBirdsFlyOnTheCircle)
{
    // The two factors answer the second argument of VolumeFactor: false for sounds of the wind
    // itself, which grow with it, and true for sounds the wind drowns, which shrink.
    struct {
        int32_t wind;
        float windFactor, drownedFactor;
    } winds[] = {{0, 0.0f, 1.0f}, {1, 0.75f, 1.0f}, {2, 1.0f, 0.75f}, {3, 1.0f, 0.5f}};
    for (const auto& w : winds) {
        EXPECT_FLOAT_EQ(tTWAmbienceGeneratorComponent::VolumeFactor(w.wind, false), w.windFactor) << w.wind;
        EXPECT_FLOAT_EQ(tTWAmbienceGeneratorComponent::VolumeFactor(w.wind, true), w.drownedFactor) << w.wind;
    }
    // A wind past the last row keeps the full wind level.
    EXPECT_FLOAT_EQ(tTWAmbienceGeneratorComponent::VolumeFactor(4, false), 1.0f);
    // The offset is the first draw past the inner distance, and the whole
    // square root of the rest of the outer circle; the signs by two draws.
    for (uint32_t seed : {1u, 7u, 99u, 1234u}) {
        PXRandom_SetSeed(seed);
        // These draws must come in the order RandomOffset makes them, distance, x sign, y sign,
        // since each one advances the shared generator.
        const float draw = PXRandom_Float(50.0f);
        const bool flipX = PXRandom_Float(1.0f) > 0.5f;
        const bool flipY = PXRandom_Float(1.0f) > 0.5f;
        // Seeding again rewinds the generator, so the call below consumes the very numbers just
        // drawn.
        PXRandom_SetSeed(seed);
        float x = 0, y = 0;
        tTWAmbienceGeneratorComponent::RandomOffset(50.0f, 100.0f, &x, &y);
        const float ax = 50.0f + draw;
        EXPECT_FLOAT_EQ(x, flipX ? -ax : ax) << seed;
        // The two floors pull the point slightly inside the circle. For ax = 70 the rest is 10000
        // - 4900 = 5100, whose root 71.4 becomes 71, and the point lies 99.7 from the centre.
        EXPECT_FLOAT_EQ(y, (flipY ? -1.0f : 1.0f) * std::floor(std::sqrt(std::floor(10000.0f - ax * ax)))) << seed;
    }
    // The formula worked by hand: 10000 - 6400 = 3600, whose root is exactly 60.
    EXPECT_FLOAT_EQ(std::floor(std::sqrt(std::floor(100.0f * 100.0f - 80.0f * 80.0f))), 60.0f);
}


// The round on brookmoor over the loopback device rendered by the test, with
// the demo banks: a drive from hole 1's tee.
class RoundSound : public GolferTest {
protected:
    void SetUp() override
    {
        // The test owns the clock. Time stands still except where Frames moves it, so fades and
        // due times fall on the same frame in every run.
        soundtest::g_now = 1000;
        PXSys_SetClockSource(&soundtest::Now, nullptr);
        // The sound system is made anew once the data folder is there (it
        // reads the platform file then).
        MSSnd_SetMode(tMSSndMode::Manual);
        PXSnd_Delete(PXSnd_GetInstance());
        GolferTest::SetUp();
        // The cast gives null when the system is of another kind. The failed assertion then skips
        // the test body, while TearDown still runs.
        m_system = dynamic_cast<tPXSndI*>(PXSnd_GetInstance());
        ASSERT_NE(m_system, nullptr) << "no loopback sound device";
        m_system->SetChannelVolume(-1, 1.0f);
        // A bank that fails to load is left out here without an error; the test compares the
        // number kept with kBanks.
        for (const char* name : tTWSoundManagerEntity::kBankNames)
            if (tPXSnd_Block* bank = m_system->LoadBank(name))
                m_banks.push_back(bank);
        m_game->SetAmbienceActive(true);
    }
    void TearDown() override
    {
        // Sounds, then banks while their files are still there.
        m_game->SetAmbienceActive(false);
        // Releasing the whole pool also covers held cues and those still playing, so no cue refers
        // to a bank when the banks are deleted.
        for (int i = 0; i < tTWSoundManagerEntity::kCues; ++i)
            m_sound->GetCue(i)->Release();
        for (tPXSnd_Block* bank : m_banks)
            delete bank;
        GolferTest::TearDown();  // the sound system goes there
        PXSys_SetClockSource(nullptr, nullptr);
    }
    // Frames of 1/60 s: the framework's control pass, the sound manager's
    // update last, then the frame's sound rendered.
    soundtest::tRender Frames(int count)
    {
        soundtest::tRender r;
        // Sample frames in one sixtieth of a second; at a rate of 48000 it would be 800.
        const uint32_t step = plat::kSoundOutputRate / 60;
        for (int i = 0; i < count; ++i) {
            // The clock counts whole milliseconds, so 1/60 s is rounded up from 16.67 to 17. Sixty
            // frames move it 1020 ms while exactly one second of sound is rendered.
            soundtest::g_now += 17;
            CGComponentControl_TickAll(kFrame, false);
            MSSnd_VorbisServicePass();
            MSSnd_ServicePass();
            m_sound->Update(0);
            const size_t at = r.pcm.size();
            // Two interleaved channels need two samples per frame. The write pointer is taken
            // after the resize, because growing the vector may move its storage.
            r.pcm.resize(at + step * 2);
            MSSnd_Render(r.pcm.data() + at, step);
        }
        return r;
    }
    // Borrowed from the sound library, which keeps ownership.
    tPXSndI* m_system = nullptr;
    // Owned by the fixture and deleted in TearDown before the sound system goes.
    std::vector<tPXSnd_Block*> m_banks;
};

TEST_F(RoundSound, DriveSoundsTheClubTheBounceAndTheGalleryOverTheAmbience)
{
    ASSERT_EQ(m_banks.size(), size_t(tTWSoundManagerEntity::kBanks)) << "every bank, the commentary's too";
    // The test course has no crowd: hole 1 gets one, handed on as the hole
    // changes.
    tSHCourseEntity::Find()->GetHole(1)->crowdPoints = {pvector(7500, -7600, 150), pvector(4300, -11000, 90)};
    Frames(1);
    // A frame on the same hole does not pick up the new points; the change of hole does.
    EXPECT_EQ(tTWSoundManagerEntity::GetCrowdPointCount(), 0);
    // The frame between the two changes matters: setting 2 and then 1 without an update in between
    // would look like no change at all.
    m_golfer->GetCardComponent()->SetCurrentHole(2);
    Frames(1);
    m_golfer->GetCardComponent()->SetCurrentHole(1);
    const soundtest::tRender before = Frames(30);
    EXPECT_GT(tTWSoundManagerEntity::GetCrowdPointCount(), 0) << "hole 1's crowd";
    auto* ambience = m_game->GetComponent<tTWAmbienceGeneratorComponent>();
    ASSERT_NE(ambience, nullptr);
    EXPECT_NE(ambience->GetGenerator(6).cue, nullptr) << "the outdoor bed runs";
    EXPECT_GT(before.Rms(0, before.Frames()), 5.0) << "the course is not silent";

    // Taken after the half second of settling, so the filtered list begins with the strike.
    const uint32_t first = m_sound->Cues();
    DriveAtTheTarget();
    soundtest::tRender flight;
    // At most twenty passes of one second each, ending after the pass in which the ball comes to
    // rest.
    for (int i = 0; i < 60 * 20 && !m_golfer->GetBallEntity()->HasStopped(); i += 60) {
        const soundtest::tRender r = Frames(60);
        // The passes are joined end to end, which keeps the strike at the start of `flight` for
        // the level check below.
        flight.pcm.insert(flight.pcm.end(), r.pcm.begin(), r.pcm.end());
    }
    // Ambience and other names may fall between the ones of interest. Comparing rfind at position
    // 0 with 0 keeps the names that begin with one of the three prefixes.
    std::vector<std::string> played;
    for (const std::string& n : LoggedFrom(m_sound, first))
        if (n.rfind("CLUB_IMPACT_", 0) == 0 || n.rfind("BALL_IMPACT_", 0) == 0 || n.rfind("CROWD_REACTION", 0) == 0)
            played.push_back(n);
    ASSERT_GE(played.size(), 3u);
    EXPECT_EQ(played[0].rfind("CLUB_IMPACT_DRIVER_STRONG#", 0), 0u) << played[0];
    EXPECT_EQ(played[1], "CROWD_REACTION_CLAPPING_L#") << "a shot from off the green";
    EXPECT_EQ(played[2].rfind("BALL_IMPACT_", 0), 0u) << "then the first bounce: " << played[2];
    // The first half second is measured, where the strike falls.
    EXPECT_GT(flight.Rms(0, plat::kSoundOutputRate / 2), 50.0) << "the strike is heard";
}

// Last in the file: it unloads the animations the others share.
class SwingSound : public AnimatedGolferTest {};

TEST_F(SwingSound, WhooshOnceAtTheMiddleOfKeysTwoAndThreeNeverAtPowerFortyOrOnAPutt)
{
    tTWGolferEntity* golfer = AddressingGolfer("TWGolfer03", 2, false);
    m_game->m_currentGolfer = golfer;
    auto* trigger = golfer->GetComponent<tTWAudioAnimTriggerComponent>();
    ASSERT_NE(trigger, nullptr);
    tTWAnimComponent* anim = golfer->GetAnimComponent();
    // Zero power still whooshes while forty does not, so the rule is not a plain minimum.
    struct {
        float power;
        bool putter;
        int whooshes;
    } cases[] = {{80.0f, false, 1}, {0.0f, false, 1}, {40.0f, false, 0}, {80.0f, true, 0}};
    for (const auto& c : cases) {
        tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
        // Takes the first club whose being a putter matches the case: type 0 for the putt, any
        // other type for a swing.
        for (int slot = 0; slot < tTWGolfBagComponent::kSlots; ++slot)
            if (bag->GetClub(slot) && (bag->GetClub(slot)->GetType() == 0) == c.putter) {
                bag->SelectClub(slot);
                break;
            }
        golfer->GetShotComponent()->SetPower(c.power);
        trigger->SetEnabled(true, false);
        anim->FireEvent("ForeSwing");
        int whooshes = 0;
        bool atMiddle = false;
        float previous = -1.0f;
        for (int frame = 0; frame < 150; ++frame) {
            // Read before the pose advances, so `previous` and the later elapsed time bracket
            // exactly one frame.
            previous = anim->GetElapsed();
            golfer->UpdatePose(true);
            const uint32_t before = m_sound->Cues();
            trigger->Poll();
            const bool played = m_sound->Cues() > before;
            whooshes += played ? 1 : 0;
            if (played) {
                EXPECT_EQ(std::string(m_sound->LastCue()).substr(0, 11), "CLUB_SWING_");
                ASSERT_GT(anim->GetMarkerCount(), 3);
                // With keys at 0.4 and 0.6 the middle is 0.5; a frame going from 0.49 to 0.51 must
                // be the one that plays.
                const float middle = anim->GetMarker(2) + (anim->GetMarker(3) - anim->GetMarker(2)) * 0.5f;
                EXPECT_GE(anim->GetElapsed(), middle);
                EXPECT_LT(previous, middle) << "the first frame past the middle";
                atMiddle = true;
            }
        }
        // Switched off so that the next case enables it afresh and may whoosh again.
        trigger->SetEnabled(false, false);
        EXPECT_EQ(whooshes, c.whooshes) << c.power << (c.putter ? " putt" : "");
        EXPECT_EQ(atMiddle, c.whooshes > 0);
    }
}

}  // namespace
