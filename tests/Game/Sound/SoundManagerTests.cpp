// The sound manager over the loopback device rendered by the test: the cue
// pool, the music and its fades, channel volumes, the camera whoosh and the
// listener, with a bank of test tones under the names the game plays.

#include "Game/FrontEnd/TWScreenSettings.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/Sound/TWAmbience.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWSoundSettingsComponent.h"

#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLNavigate.h"
#include "PXLib/PXSnd/SoundTestSupport.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace soundtest;

// The bank files are written once for the suite, while each test gets a new sound system, bank and
// manager, so pool counts start from zero. The whoosh takes its cue on the manager's first update,
// which is why counts taken after a frame are one higher.
class SoundManager : public SoundTest {
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base one, so the base has to be called by name; it comes first
        // because the files below go into its folder.
        SoundTest::SetUpTestSuite();
        // Test/SM: every name below on the one-second tone (wave 0), the
        // loops on the looping tone (wave 1, forever).
        const char* oneShots[] = {"UI_MUSIC_TITLE_1",
                                  "BALL_IMPACT_GREEN1",
                                  "BALL_IMPACT_GREEN2",
                                  "SHOT_1",
                                  "HELD_1",
                                  "AMBIENCE_WEATHER_WIND_ONESHOT1",
                                  "AMBIENCE_GENERAL_INSECTS1",
                                  "UI_MUSIC_TEST_1",
                                  "HOLE1_TEE1",
                                  "HOLE1_TEE2"};
        // The camera whoosh has to stay last in this list, because entries.back() below is taken
        // to be its entry. There is no aircraft name in either list, which the ambience test
        // relies on.
        const char* loops[] = {"UI_MUSIC_LOADING1",           "UI_MUSIC_LOADING2",
                               "UI_MUSIC_CREDITS1",           "UI_MUSIC_GOLFCOURSEINTRO1",
                               "AMBIENCE_WEATHER_WIND_LOOP1", "AMBIENCE_GENERAL_OUTSIDE_1A",
                               "AMBIENCE_GENERAL_CRICKETS1",  "AMBIENCE_BIRDS1",
                               "UI_GENERIC_CAMERA_MOVE1"};
        // The two lists grow together: `cues` ties a name to a wave and `entries` ties the game's
        // effect name to that cue. A name missing from either could not sound.
        std::vector<ts::Cue> cues;
        std::vector<ts::Entry> entries;
        for (const char* n : oneShots) {
            // The number after the name is the index into `waves`, and the next is the repeat
            // count, 0 here for a single play.
            cues.push_back({n, 0, 0, 1.0f, 0});
            entries.push_back(CueEntry(n, "Test/SM"));
        }
        for (const char* n : loops) {
            // Wave 1 with a repeat count of 255 goes on until it is stopped, so a loop that ends
            // in a test was ended by the manager.
            cues.push_back({n, 1, 255, 1.0f, 0});
            entries.push_back(CueEntry(n, "Test/SM"));
        }
        // The whoosh is silent until the camera moves.
        entries.back().vars.push_back({"VOL", 0x10, 0x564F4C00, 0.0f, ""});
        // The order fixes the indices used above: 440 Hz is wave 0 and 330 Hz is wave 1.
        std::vector<ts::Wave> waves = {{1, 22050, ts::Synth("tone", 440, 1000, 0.5f, 1, 22050)},
                                       {1, 22050, ts::Synth("tone", 330, 500, 0.5f, 1, 22050)}};
        Write("Test/SM.xwb", ts::WriteWaveBank("Test/SM.xwb", waves));
        Write("Test/SM.xsb", ts::WriteSoundBank("Test/SM.xwb", cues));
        Write("Test/SM.EID", ts::WriteBank(entries));
    }

    void SetUp() override
    {
        // A sound system left by other tests' games (on the real device) goes.
        MSSnd_SetMode(tMSSndMode::Manual);
        // With the old system gone, the base SetUp makes a new one in the manual mode just chosen.
        PXSnd_Delete(PXSnd_GetInstance());
        SoundTest::SetUp();
        // The bank is in place before the manager exists, so the manager's first update already
        // finds the whoosh's name.
        m_bank = m_sound->LoadBank("Test/SM");
        ASSERT_NE(m_bank, nullptr);
        m_manager = new tTWSoundManagerEntity(tCGHash("SoundManager"));
    }

    void TearDown() override
    {
        // The cues go before the sound system they hold handles of.
        for (tCGEntity* e : {m_camera, static_cast<tCGEntity*>(m_manager)})
            if (e)
                e->Kill();
        // Kill leaves the entities for this call to delete. It has to run before the bank and the
        // sound system go, while the cues' handles are still good.
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        delete m_bank;
        SoundTest::TearDown();
    }

    // Frames of 10 ms with the manager's update as the frame's last step.
    tRender Frames(uint32_t ms)
    {
        return Run(ms, [this] { m_manager->Update(0); });
    }

    // A current camera at the position looking along +y.
    tCGComponentCamera* MakeCamera(const pvector& at)
    {
        // The entity owns the component added to it, and TearDown kills the entity through
        // m_camera. A test may make one camera; a second would replace the pointer and leave the
        // first behind.
        m_camera = new tCGEntity(tCGHash("TestCamera"));
        auto* camera = new tCGComponentCamera(m_camera);
        m_camera->AddComponent(camera);
        // The camera must keep the position written straight into it by MoveCamera instead of
        // taking one from its entity.
        camera->SetFollowEntity(false);
        MoveCamera(camera, at);
        tCGComponentCamera::SetCurrentCamera(camera);
        return camera;
    }
    static void MoveCamera(tCGComponentCamera* camera, const pvector& at)
    {
        camera->GetCamera()->position = at;
        // The target moves along with the position, so a jump changes the place and leaves the
        // direction as it was.
        camera->GetCamera()->target = pvector(at.x, at.y + 100.0f, at.z);
    }

    // Owned here, and deleted after the manager's cues and before the sound system.
    tPXSnd_Block* m_bank = nullptr;
    // Stays null when the bank fails to load, hence the check in TearDown. It is freed as a dead
    // entity, not with delete.
    tTWSoundManagerEntity* m_manager = nullptr;
    tCGEntity* m_camera = nullptr;
};

TEST_F(SoundManager, PoolRefusesThe257thCueAndAHeldCueOutlivesItsSound)
{
    std::vector<tTWSoundCue*> cues;
    // CreateCue takes a slot without starting a sound, so the pool can be filled completely before
    // a frame has run.
    for (int i = 0; i < tTWSoundManagerEntity::kCues; ++i) {
        cues.push_back(m_manager->CreateCue("SHOT_1", false));
        ASSERT_NE(cues.back(), nullptr) << i;
    }
    // With the last slot taken, creating and playing both report failure by returning null; no
    // older cue is pushed out.
    EXPECT_EQ(m_manager->CreateCue("SHOT_1", false), nullptr);
    EXPECT_EQ(m_manager->PlayCue("SHOT_1"), nullptr);
    // Slot 40 is now the one free slot, so the next cue must come back at the same address.
    cues[40]->Release();
    EXPECT_EQ(m_manager->CreateCue("SHOT_1", false), cues[40]);
    for (tTWSoundCue* c : cues)
        c->Release();

    Frames(10);  // the whoosh takes its cue
    // Unknown names give a cue without a handle, released by the next sweep.
    tTWSoundCue* unknown = m_manager->PlayCue("NO_SUCH_CUE#");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->GetHandle(), nullptr);
    // The third argument sets the hold, which keeps the sweep from taking the cue back when its
    // sound ends.
    tTWSoundCue* held = m_manager->PlayCue("HELD_1", false, true);
    tTWSoundCue* loose = m_manager->PlayCue("SHOT_1");
    ASSERT_TRUE(held && loose && held->GetHandle() && loose->GetHandle());
    // 1500 ms outlasts the one-second tone and leaves plenty of frames for the sweep that follows
    // its end.
    const tRender r = Frames(1500);
    // Measures 100 ms of sound starting 100 ms in, clear of the start.
    EXPECT_GT(r.Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 10), 1000.0);
    EXPECT_TRUE(unknown->IsFree());
    EXPECT_TRUE(loose->IsFree()) << "a finished cue goes back to the pool";
    EXPECT_FALSE(held->IsFree()) << "a held cue waits for its owner";
    EXPECT_TRUE(held->IsFinished(false));
    // Let go by its owner, the finished cue goes back at the next sweep.
    held->RemoveStateBits(tTWSoundCue::kHold);
    Frames(10);
    EXPECT_TRUE(held->IsFree()) << "a cue let go returns to the pool";
}

TEST_F(SoundManager, MusicStartsOnceFadesOutInTwoSecondsAndCrossFades)
{
    m_manager->SetMusic(2);
    tTWSoundCue* first = m_manager->GetMusicCue();
    ASSERT_NE(first, nullptr);
    // Asking for the track already playing must neither restart it nor take a second cue.
    m_manager->SetMusic(2);
    EXPECT_EQ(m_manager->GetMusicCue(), first);
    // No frame has run yet, so the whoosh has no cue and the one in use is the music's.
    EXPECT_EQ(m_manager->GetCuesInUse(), 1);
    // 2500 ms in windows of 100 ms gives 25 levels: w[1] is early in the fade-in and w[24] is the
    // last tenth of a second, after it.
    std::vector<double> w = Frames(2500).Windows(100);
    EXPECT_LT(w[1], w[10]) << "the music fades in";
    EXPECT_GT(w[24], 2000.0);

    // A change: the old track fades out while the new one fades in.
    m_manager->SetMusic(4);
    EXPECT_EQ(m_manager->GetMusic(), 4);
    tTWSoundCue* second = m_manager->GetMusicCue();
    ASSERT_NE(second, first);
    // Half way through the two-second fades, so both tracks must still be sounding.
    Frames(1000);
    EXPECT_TRUE(first->IsPlaying() && second->IsPlaying()) << "both play during the cross-fade";
    // Brings the time since the change to 2500 ms, past the end of the old track's fade.
    Frames(1500);
    EXPECT_TRUE(first->IsFree()) << "the old track is released once stopped";

    // (0) fades the rendered music to silence in 2000 ms.
    m_manager->SetMusic(0);
    EXPECT_EQ(m_manager->GetMusic(), 0);
    w = Frames(2500).Windows(10);
    // Finds where the final silence starts. A quiet window marks a candidate and a later loud one
    // cancels it, so a short gap does not count. If windows 0 to 199 are loud and the rest quiet,
    // the result is 200, or 2000 ms; if it never falls silent, it stays at 250 and fails the
    // check.
    size_t silentFrom = w.size();
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i] < 1.0 && silentFrom == w.size())
            silentFrom = i;
        else if (w[i] >= 1.0)
            silentFrom = w.size();
    // The tolerance of 50 ms allows a start of silence from window 195 to window 205.
    EXPECT_NEAR(double(silentFrom) * 10.0, 2000.0, 50.0);
    EXPECT_GT(w[150], 200.0) << "still fading at 1.5 s";
    EXPECT_EQ(m_manager->GetCuesInUse(), 1) << "only the whoosh is left";
}

TEST_F(SoundManager, CueStoppedWithAFadeIsHeardUntilTheFadeEnds)
{
    // A looping tone is used so that the silence at the end can come from the fade and not from
    // the wave running out.
    tTWSoundCue* cue = m_manager->PlayCue("UI_MUSIC_LOADING1", true);
    ASSERT_NE(cue, nullptr);
    Frames(200);
    // The fade is set before the stop, because it is the stop that has to run it out instead of
    // cutting the sound.
    cue->SetFadeOut(true, 500, 1);
    cue->Stop();
    // With a fade of 500 ms, w[2] covers 200 to 300 ms, where the sound is falling but present,
    // and w[6] covers 600 to 700 ms, after its end.
    const std::vector<double> w = Frames(800).Windows(100);
    EXPECT_GT(w[2], 500.0) << "the fade is heard, not cut at the next sweep";
    EXPECT_LT(w[2], w[0]);
    EXPECT_LT(w[6], 1.0);
    EXPECT_TRUE(cue->IsFree()) << "released once the sound has stopped";
}

TEST_F(SoundManager, BallImpactPlaysAtAHundredTimesItsStrengthUpToFull)
{
    // Strength 0.005 gives 0.005 * 100 = 0.5. Strength 0.02 would give 2 and is held at 1.
    // Strength 0 still logs and starts a cue, at volume 0.
    for (const auto& c : {std::pair<float, float>{0.005f, 0.5f}, {0.02f, 1.0f}, {0.0f, 0.0f}}) {
        const uint32_t before = m_manager->Cues();
        m_manager->OnBallImpact(1, c.first, pvector(), -1);  // no surface: the green's sound
        ASSERT_EQ(m_manager->Cues(), before + 1);
        EXPECT_STREQ(m_manager->LastCue(), "BALL_IMPACT_GREEN#");
        // OnBallImpact does not return its cue, so the pool is searched for a started one. There
        // is a single match: no frame has run to give the whoosh a cue, and each pass releases its
        // own.
        tTWSoundCue* cue = nullptr;
        for (int i = 0; i < tTWSoundManagerEntity::kCues; ++i)
            if (m_manager->GetCue(i)->GetHandle() && m_manager->GetCue(i)->IsStarted())
                cue = m_manager->GetCue(i);
        ASSERT_NE(cue, nullptr);
        float vol = -1.0f;
        ASSERT_TRUE(cue->GetHandle()->GetVariable("VOL", &vol));
        EXPECT_FLOAT_EQ(vol, c.second) << c.first;
        // Without this the next pass could find the earlier cue and read the wrong volume.
        cue->Release();
    }
}

TEST_F(SoundManager, AmbienceStartsEveryGeneratorAtItsLevelAndStopsThemAllAtOnce)
{
    // This entity is local to the test, so it is killed at the end here and deleted with the other
    // dead ones in TearDown.
    tCGEntity* owner = new tCGEntity(tCGHash("AmbienceOwner"));
    auto* ambience = new tTWAmbienceGeneratorComponent(owner);
    owner->AddComponent(ambience);
    // Switching on starts the generators within the call, and the last argument is the wind, 1.
    ambience->SetAmbience(true, 0, 1);
    // The test bank has no aircraft: that generator keeps no cue (the pool's
    // sweep would take a cue without a sound back from under it).
    for (int i = 0; i < tTWAmbienceGeneratorComponent::kGenerators; ++i)
        EXPECT_EQ(ambience->GetGenerator(i).cue == nullptr, i == 9) << i;
    // The generators' cues alone: the whoosh has none before the first frame.
    EXPECT_EQ(m_manager->GetCuesInUse(), 10);
    float vol = -1.0f;
    ASSERT_TRUE(ambience->GetGenerator(5).cue->GetHandle()->GetVariable("VOL", &vol));
    // Wind sounds are at 0.75 of their mix level at wind 1; the factor multiplies the level
    // instead of replacing it.
    EXPECT_FLOAT_EQ(vol, 0.75f * m_manager->GetMixLevel("AMBIENCE_WEATHER_WIND_LOOP#")) << "the wind loop at wind 1";
    ASSERT_TRUE(ambience->GetGenerator(8).cue->GetHandle()->GetVariable("VOL", &vol));
    // Insects are among the sounds the wind drowns, and at wind 1 that factor is still 1, so the
    // mix level stands unchanged.
    EXPECT_FLOAT_EQ(vol, m_manager->GetMixLevel("AMBIENCE_GENERAL_INSECTS#")) << "the insects at wind 1";
    Frames(100);
    EXPECT_TRUE(ambience->GetGenerator(5).cue->IsPlaying());
    // A bird due again while its call still plays starts a new one; the
    // call it forgets goes back to the pool.
    tTWSoundCue* call = ambience->GetGenerator(0).cue;
    // The call must still be sounding, or the restart below would not be the overlapping case.
    ASSERT_TRUE(call && call->IsPlaying());
    // Moves the clock without rendering, so the bird falls due while its looping test tone has not
    // ended.
    g_now += 30000;
    ambience->Update();
    EXPECT_NE(ambience->GetGenerator(0).cue, nullptr);
    Frames(20);
    // One for the whoosh and ten for the generators. An eleventh generator cue would mean that the
    // forgotten call was still held.
    EXPECT_EQ(m_manager->GetCuesInUse(), 1 + 10) << "no held cue is left behind";
    ambience->SetAmbience(false, 0, 1);
    for (int i = 0; i < tTWAmbienceGeneratorComponent::kGenerators; ++i)
        EXPECT_EQ(ambience->GetGenerator(i).cue, nullptr) << i;
    // Checked without another frame: switching off releases the cues at once and does not wait for
    // the sweep.
    EXPECT_EQ(m_manager->GetCuesInUse(), 1) << "only the whoosh is left";
    owner->Kill();
}

TEST_F(SoundManager, DemoBanksHoldEveryCueTheGamePlays)
{
    std::vector<tPXSnd_Block*> banks;
    for (const char* name : tTWSoundManagerEntity::kBankNames) {
        // The commentary bank is left out, as no commentary name is looked up below.
        if (std::string(name).find("COMMENTARY") != std::string::npos)
            continue;
        banks.push_back(m_sound->LoadBank(name));
        EXPECT_NE(banks.back(), nullptr) << name;
    }
    const char* const names[] = {
        "UI_GENERIC_CAMERA_MOVE#", "UI_MUSIC_TITLE_1", "UI_MUSIC_LOADING#", "UI_MUSIC_GOLFCOURSEINTRO#",
        "UI_MUSIC_CREDITS#", "UI_MUSIC_TEST_1", "UI_GENERIC_TRANSITIONWIND_RTOC#", "UI_GENERIC_TRANSITION_BACK#",
        "UI_HUD_POWER_METER_CLICK_1", "UI_HUD_POWER_METER_POOR_1", "BALL_IMPACT_CUP_SKIP#", "BALL_IMPACT_FLAG#",
        "BALL_IMPACT_PATH#", "BALL_IMPACT_GREEN#", "BALL_IMPACT_FAIRWAY#", "BALL_IMPACT_CUP_H#",
        "BALL_IMPACT_ROUGH#", "BALL_IMPACT_TREE#", "BALL_IMPACT_BUSHES#", "BALL_IMPACT_WATER#",
        "BALL_IMPACT_SAND#", "BALL_IMPACT_SAND_SCATTER#", "CLUB_IMPACT_PUTTER#", "CLUB_IMPACT_DRIVER_STRONG#",
        "CLUB_IMPACT_WEDGE#", "CLUB_IMPACT_IRON_SAND#", "CLUB_IMPACT_WOOD_FAIRWAY#", "CLUB_IMPACT_WEDGE_ROUGH#",
        "CLUB_IMPACT_IRON_BOUNDARY#", "CLUB_SWING_1", "CLUB_SWING_2", "CROWD_AMBIENCE#",
        "CROWD_REACTION_CLAPPING_L#", "CROWD_REACTION_CLAPPING_M#", "CROWD_REACTION_MISSED_M#",
        "CROWD_ANTICIP_PUTT_SHORT#", "CROWD_CLAPPING_M#", "CROWD_CLAPPING_L#", "CROWD_REACTION_CHEER_H#",
        "CROWD_REACTION_CHEER_M#", "CROWD_REACTION_CHEER_L#", "CROWD_REACTION_CLAPPING#", "AMBIENCE_BIRDS#",
        "AMBIENCE_WEATHER_WIND_LOOP#", "AMBIENCE_GENERAL_OUTSIDE_1#", "AMBIENCE_WEATHER_WIND_ONESHOT#",
        "AMBIENCE_GENERAL_INSECTS#", "AMBIENCE_GENERAL_AIRCRAFT#", "AMBIENCE_GENERAL_CRICKETS#"};
    // A name that is not found adds nothing to the set, so a missing cue shows up as a count of 0.
    for (const char* name : names) {
        std::set<std::string> variants;
        // A name ending in '#' draws one of its variants at each lookup. Between two equally
        // likely variants, forty draws would all agree about once in 2^39 tries, so seeing a
        // single one means there is just one.
        for (int i = 0; i < 40; ++i)
            if (tPXSnd_EffectEntry* e = m_sound->FindEffect(name))
                variants.insert(e->name);
        // Names without '#' stand for one exact effect and need a single match.
        const bool picks = std::string(name).back() == '#';
        EXPECT_GE(variants.size(), picks ? 2u : 1u) << name;
    }
    // TearDown knows just m_bank, so these are deleted here, while the sound system they belong to
    // is still alive.
    for (tPXSnd_Block* bank : banks)
        delete bank;
}

TEST_F(SoundManager, SettingsBytesSetTheChannelVolumes)
{
    // One byte per level, lowest first: effects 10, music 0, commentary 5, ambience 7. The channel
    // numbers run differently, so the second byte goes to channel 2, the third to channel 3 and
    // the fourth to channel 1.
    EXPECT_TRUE(m_manager->SetChannelVolumes(10u | (0u << 8) | (5u << 16) | (7u << 24)));
    EXPECT_FLOAT_EQ(m_sound->GetChannelVolume(0), 1.0f);
    EXPECT_FLOAT_EQ(m_sound->GetChannelVolume(2), 0.0f);
    // A level becomes the sine of its tenth of a quarter turn: 5 gives sin(0.5 * 90 degrees) =
    // 0.707, and 7 gives sin(63 degrees) = 0.891. The ends map to 0 and 1.
    EXPECT_NEAR(m_sound->GetChannelVolume(3), std::sin(M_PI / 4.0), 1e-6);
    EXPECT_NEAR(m_sound->GetChannelVolume(1), std::sin(0.35 * M_PI), 1e-6);
}

// The sound settings component stores the audio screen's levels (none over
// 10) and hands them to the channels: effects 0, ambience 1, music 2,
// commentary 3.
TEST_F(SoundManager, TheSoundSettingsLevelsReachTheChannelsTheyBelongTo)
{
    // A reference to the live settings, so the checks see what the setter stored; `kept` is a copy
    // and stays as it was.
    tTWSoundSettings& record = tTWSettingsEntity::GetSoundSettings();
    const tTWSoundSettings kept = record;
    // In the order effects, music, commentary, ambience. The 12 is out of range and must be stored
    // as 10, which puts channel 1 at full volume.
    const uint8_t levels[4] = {10, 0, 5, 12};
    tTWSettingsEntity::SetSoundSettings(levels);
    EXPECT_EQ(record.levels[0], 10);
    EXPECT_EQ(record.levels[1], 0);
    EXPECT_EQ(record.levels[2], 5);
    EXPECT_EQ(record.levels[3], 10);
    EXPECT_FLOAT_EQ(m_sound->GetChannelVolume(0), 1.0f);
    EXPECT_FLOAT_EQ(m_sound->GetChannelVolume(2), 0.0f);
    EXPECT_NEAR(m_sound->GetChannelVolume(3), std::sin(M_PI / 4.0), 1e-6);
    EXPECT_FLOAT_EQ(m_sound->GetChannelVolume(1), 1.0f);
    // The settings outlive the test, so the earlier levels are put back for the tests that follow.
    tTWSettingsEntity::SetSoundSettings(kept.levels);
}

TEST_F(SoundManager, CameraJumpSwellsTheWhooshAndItFadesOverASecond)
{
    tCGComponentCamera* camera = MakeCamera(pvector(0, 0, 0));
    // Frames at rest let the manager take its whoosh cue and note the camera's place, so the first
    // jump is measured from the origin.
    Frames(100);
    tTWSoundCue* whoosh = m_manager->GetWhooshCue();
    ASSERT_NE(whoosh, nullptr);
    float vol = -1.0f;
    ASSERT_TRUE(whoosh->GetHandle()->GetVariable("VOL", &vol));
    EXPECT_FLOAT_EQ(vol, 0.0f);
    // 200 units a frame: full within 20 ms of the first jump.
    for (int i = 1; i <= 3; ++i) {
        // Positions 200, 400 and 600, one 10 ms frame apart.
        MoveCamera(camera, pvector(200.0f * i, 0, 0));
        Frames(10);
    }
    ASSERT_TRUE(whoosh->GetHandle()->GetVariable("VOL", &vol));
    EXPECT_FLOAT_EQ(vol, 1.0f);
    // Still: it fades over a second.
    Frames(500);
    ASSERT_TRUE(whoosh->GetHandle()->GetVariable("VOL", &vol));
    EXPECT_NEAR(vol, 0.5f, 0.05f) << "half way through the one-second fade";
    // 1100 ms after the last jump in all, past the end of the fade.
    Frames(600);
    ASSERT_TRUE(whoosh->GetHandle()->GetVariable("VOL", &vol));
    EXPECT_FLOAT_EQ(vol, 0.0f);
    // A move of 149 units a frame is slow.
    for (int i = 1; i <= 5; ++i) {
        // Starts from 600, where the jumps ended, so the first step is 149 units as well and not a
        // jump back.
        MoveCamera(camera, pvector(600 + 149.0f * i, 0, 0));
        Frames(10);
    }
    ASSERT_TRUE(whoosh->GetHandle()->GetVariable("VOL", &vol));
    EXPECT_FLOAT_EQ(vol, 0.0f);
}

TEST_F(SoundManager, ListenerFollowsTheCameraSoACueOnItsRightIsLouderOnTheRight)
{
    // The camera far from the origin, looking along +y, then along -y: the
    // cue 10 m (1000 units) along +x is on its right, then on its left.
    struct {
        // The camera stands at y = 3000, so a target at 3100 looks along +y and one at 2900 along
        // -y.
        pvector target;
        bool right;
    } cases[] = {{pvector(5000, 3100, 50), true}, {pvector(5000, 2900, 50), false}};
    tCGComponentCamera* camera = MakeCamera(pvector(5000, 3000, 50));
    for (const auto& c : cases) {
        camera->GetCamera()->target = c.target;
        // The listener is set during the manager's update, so the turn needs a frame before the
        // cue is placed.
        Frames(20);
        const msmatrix* m = &PXSnd_GetListener(0)->transform;
        EXPECT_NEAR(m->m[2][2], 1.0f, 1e-5f) << "the listener turns about z only";
        const pvector at(6000, 3000, 50);
        tTWSoundCue* cue = m_manager->PlayCueAt("SHOT_1", &at, false, false, 0);
        ASSERT_NE(cue, nullptr);
        const tRender r = Frames(300);
        // The last argument picks the channel, 0 for left and 1 for right. The measured stretch
        // runs from 100 to 200 ms, past the start of the tone.
        const double left = r.Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 10, 0);
        const double right = r.Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 10, 1);
        // Rules out a ratio between two nearly silent sides, which would say nothing about
        // direction.
        ASSERT_GT(left + right, 10.0);
        if (c.right)
            EXPECT_GT(right, 2.0 * left);
        else
            EXPECT_GT(left, 2.0 * right);
        // The one-second tone would run on into the next case and spoil its left and right levels,
        // so it is stopped and given two frames to end.
        cue->Stop();
        Frames(20);
    }
}

}  // namespace

TEST_F(SoundManager, MenuCuesPlayThroughThePoolWhileTheManagerLives)
{
    const uint32_t before = m_manager->Cues();
    MenuLib_PlayCue("SHOT_1");
    ASSERT_EQ(m_manager->Cues(), before + 1) << "the menu's cue goes through the manager";
    EXPECT_STREQ(m_manager->LastCue(), "SHOT_1");
    // No frame has run, so the count is the menu's cue without the whoosh.
    EXPECT_EQ(m_manager->GetCuesInUse(), 1);
}

// The audio settings screen over the test bank: its changes are heard at
// once, kept by confirming and undone by leaving.
class AudioScreen : public SoundManager {
protected:
    void SetUp() override
    {
        SoundManager::SetUp();
        // The menu library stays up between tests, so it is initialised just for the first one
        // that finds it missing.
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        tMLMenuManager::Get()->Reset();
        // Copied before the test levels go in, for TearDown to restore.
        m_kept = tTWSettingsEntity::GetSoundSettings();
        tScreenAudioMenu::Init();
        const uint8_t start[4] = {10, 5, 5, 0};
        // The levels are set before the screen gains focus, because those it finds then are the
        // ones that leaving unconfirmed goes back to.
        tTWSettingsEntity::SetSoundSettings(start);
        tScreenAudioMenu::OnGainFocus(nullptr, false);
    }
    void TearDown() override
    {
        // The screen goes first: losing focus may still write levels back, so the kept ones are
        // restored after it, and the sound system it plays through is taken down last.
        tScreenAudioMenu::OnLoseFocus(nullptr, false);
        tScreenAudioMenu::OnClose();
        tTWSettingsEntity::SetSoundSettings(m_kept.levels);
        tMLMenuManager::Get()->Reset();
        SoundManager::TearDown();
    }
    int32_t RowInt(int32_t row, uint32_t id)
    {
        // The row's variables are filled on request, so each read fills the row first and sees the
        // present levels.
        tScreenAudioMenu::GetRowDS()->FillRow(row, nullptr);
        return tScreenAudioMenu::GetRowDS()->Vars().GetInt(id);
    }
    // The player's levels from before the test.
    tTWSoundSettings m_kept;
};

// Effects at 10 cannot rise and ambience at 0 cannot fall: nothing changes
// and nothing plays; the arrows are disabled exactly there.
TEST_F(AudioScreen, LevelsStopAtTheirEndsSilentlyAndTheArrowsSayWhere)
{
    const uint32_t before = m_manager->Cues();
    tScreenAudioMenu::ChangeLevel(0, 1);
    tScreenAudioMenu::ChangeLevel(3, -1);
    EXPECT_EQ(m_manager->Cues(), before);
    EXPECT_FALSE(tScreenAudioMenu::IsChanged());
    // Row 0 stands at 10, row 1 at 5 and row 3 at 0, so one row has its raise arrow disabled, one
    // has neither and one has its lower arrow disabled.
    const struct {
        int32_t row, inc, dec;
    } kArrows[] = {{0, 1, 0}, {1, 0, 0}, {3, 0, 1}};
    for (const auto& a : kArrows) {
        EXPECT_EQ(RowInt(a.row, 13), a.inc) << "IncDisabled of row " << a.row;
        EXPECT_EQ(RowInt(a.row, 14), a.dec) << "DecDisabled of row " << a.row;
    }
    // A level with room to move does play its test cue, which shows that the silence above came
    // from the ends of the range.
    tScreenAudioMenu::ChangeLevel(1, 1);
    EXPECT_EQ(m_manager->Cues(), before + 1);
    EXPECT_STREQ(m_manager->LastCue(), "UI_MUSIC_TEST_1");
}

// Two quick commentary changes: the first test cue is stopped before the
// second starts, and only the second is held.
TEST_F(AudioScreen, QuickCommentaryChangesHoldOneTestCue)
{
    // Commentary rises from 5 to 6 here and to 7 with the second change. No frame runs in between,
    // so the first test cue cannot have ended by itself.
    tScreenAudioMenu::ChangeLevel(2, 1);
    tTWSoundCue* first = tScreenAudioMenu::GetHeldCommentaryCue();
    ASSERT_NE(first, nullptr);
    tScreenAudioMenu::ChangeLevel(2, 1);
    tTWSoundCue* second = tScreenAudioMenu::GetHeldCommentaryCue();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_manager->CountLogged("HOLE1_TEE#"), 2u);
    // Counts holds over the whole pool instead of comparing the two pointers, since a released
    // slot may be handed out again.
    int held = 0;
    for (int i = 0; i < tTWSoundManagerEntity::kCues; ++i)
        held += m_manager->GetCue(i)->HasStateBits(tTWSoundCue::kHold) ? 1 : 0;
    EXPECT_EQ(held, 1);
    EXPECT_EQ(tScreenAudioMenu::GetWorking().levels[2], 7);
}

// Leaving unconfirmed puts the four levels back, into the settings and into
// the rendered music channel; confirming keeps them and asks for a save.
TEST_F(AudioScreen, LeavingUnconfirmedRestoresTheLevelsAndConfirmingKeepsThem)
{
    // Row 1 is music, which plays on channel 2. Going from 5 to 7 lifts the channel from 0.707 to
    // 0.891.
    const float music5 = m_sound->GetChannelVolume(2);
    tScreenAudioMenu::ChangeLevel(1, 1);
    tScreenAudioMenu::ChangeLevel(1, 1);
    EXPECT_GT(m_sound->GetChannelVolume(2), music5) << "the change is heard at once";
    tScreenAudioMenu::OnLoseFocus(nullptr, false);
    EXPECT_EQ(tTWSettingsEntity::GetSoundSettings().levels[1], 5);
    EXPECT_FLOAT_EQ(m_sound->GetChannelVolume(2), music5);

    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    saves->Enable(true, 0);
    // Drops a request left from earlier, so the one checked below can come from the accept alone.
    saves->ForgetRequest();
    tScreenAudioMenu::OnGainFocus(nullptr, false);
    tScreenAudioMenu::SetDefaults();
    EXPECT_TRUE(tScreenAudioMenu::IsChanged()) << "the defaults count as a change";
    // The four bytes are effects 8, music 7, commentary 10 and ambience 7.
    EXPECT_EQ(std::memcmp(tScreenAudioMenu::GetWorking().levels, "\x08\x07\x0a\x07", 4), 0);
    // The keyboard's accept confirms, and again with nothing changed.
    tMLMenuManager::Get()->SetSlotPad(0, -1);
    tMLMenuManager::Get()->SetSlotPressed(0, 0x10);
    tScreenAudioMenu::HandleInput();
    EXPECT_TRUE(saves->IsSaveRequested());
    EXPECT_FALSE(tScreenAudioMenu::IsChanged());
    // The press is used up by the screen, so it cannot be acted on a second time.
    EXPECT_EQ(tMLMenuManager::Get()->GetSlotPressed(0), 0u);
    // The settings are changed behind the screen's back while its own levels stay confirmed. If an
    // accept with nothing changed did no work, level 2 would remain 1 instead of returning to 10.
    const uint8_t elsewhere[4] = {1, 1, 1, 1};
    tTWSettingsEntity::SetSoundSettings(elsewhere);
    tMLMenuManager::Get()->SetSlotPressed(0, 0x10);
    tScreenAudioMenu::HandleInput();
    EXPECT_EQ(tTWSettingsEntity::GetSoundSettings().levels[2], 10) << "the second accept confirmed too";
    // Once confirmed, leaving has nothing to undo, and the defaults remain in the settings.
    tScreenAudioMenu::OnLoseFocus(nullptr, false);
    EXPECT_EQ(std::memcmp(tTWSettingsEntity::GetSoundSettings().levels, "\x08\x07\x0a\x07", 4), 0);
    // The save system is shared beyond this test, so saving is switched off again.
    saves->Enable(false, -1);
}
