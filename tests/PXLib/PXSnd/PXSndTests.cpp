/*
 * Checks the sound module from bank loading and name lookup through handles, channels and timed
 * variable changes to cues heard on the loopback device. Tests load a bank, create a handle by
 * effect name, and let Run advance time and return the rendered audio, which they measure as RMS
 * over windows or frame ranges. Flag 0x01 makes a handle loop and 0x02 starts it on creation;
 * without 0x02 it waits for Start. Banks are deleted by the test that loaded them.
 */
#include "SoundTestSupport.h"

#include "PXRandom.h"

#include <map>

namespace soundtest {
namespace {

class PXSnd : public SoundTest {};

TEST_F(PXSnd, BankMagicIsTheLittleEndianValueAndAWrongOrderIsRefused)
{
    std::vector<uint8_t> bank = ts::WriteBank({CueEntry("TONE", "Test/TONES")});
    ASSERT_EQ(bank[0], 0x00);
    ASSERT_EQ(bank[1], 0x44);
    Write("Test/GOOD.EID", bank);
    // The same magic with its high byte first, 45 49 44 00, where the valid file begins 00 44.
    bank[0] = 'E';
    bank[1] = 'I';
    bank[2] = 'D';
    bank[3] = 0;
    Write("Test/SWAPPED.EID", bank);
    tPXSnd_Block* good = m_sound->LoadBank("Test/GOOD");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(m_sound->LoadBank("Test/SWAPPED"), nullptr);
    EXPECT_EQ(m_sound->GetFirstBank(), good);
    delete good;
    EXPECT_EQ(m_sound->GetFirstBank(), nullptr);
}

TEST_F(PXSnd, HashPicksEitherUnweightedVariantHalfTheTime)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Sound/BALL");
    ASSERT_NE(bank, nullptr);
    // A fixed seed makes the counts repeatable. For 10000 even draws the standard deviation is 50,
    // so a margin of 300 is six deviations wide.
    PXRandom_SetSeed(20);
    std::map<std::string, int> counts;
    for (int i = 0; i < 10000; ++i) {
        tPXSnd_EffectEntry* e = m_sound->FindEffect("BALL_IMPACT_GREEN#");
        ASSERT_NE(e, nullptr);
        ++counts[e->name];
    }
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_NEAR(counts["BALL_IMPACT_GREEN1"], 5000, 300);
    EXPECT_NEAR(counts["BALL_IMPACT_GREEN2"], 5000, 300);
    // Lookup ignores case, and a name without a wildcard picks exactly that entry.
    EXPECT_STREQ(m_sound->FindEffect("ball_impact_green2")->name, "BALL_IMPACT_GREEN2");
    delete bank;
}

TEST_F(PXSnd, ChosenWeightedVariantHandsHalfItsWeightToTheOthers)
{
    ts::Entry a = CueEntry("TONE", "Test/TONES");
    ts::Entry b = CueEntry("TONE_LOOP", "Test/TONES");
    a.vars.push_back({"WEIGHTING", 0, 0, 2.0f, {}});
    b.vars.push_back({"WEIGHTING", 0, 0, 2.0f, {}});
    Write("Test/WEIGHTS.EID", ts::WriteBank({a, b}));
    tPXSnd_Block* bank = m_sound->LoadBank("Test/WEIGHTS");
    ASSERT_NE(bank, nullptr);
    // Called once only, because each pick shifts the weights. Both entries start at 2.0; the
    // chosen one gives up half, 1.0, and the other rises to 3.0, so the sum stays 4.0.
    tPXSnd_EffectEntry* chosen = m_sound->FindEffect("TONE#");
    ASSERT_NE(chosen, nullptr);
    // The pick is random, so the other entry is found by address and the test holds for either
    // outcome.
    tPXSnd_EffectEntry* other = &bank->Entries()[chosen == &bank->Entries()[0] ? 1 : 0];
    EXPECT_FLOAT_EQ(PXSnd_GetValue(chosen, "WEIGHTING", 0), 1.0f);
    EXPECT_FLOAT_EQ(PXSnd_GetValue(other, "WEIGHTING", 0), 3.0f);
    delete bank;
}

TEST_F(PXSnd, PercentMatchesExactlyOneDigit)
{
    const std::vector<ts::Var> stream = {{"STREAM", 0, 0, 1.0f, {}}};
    Write("Test/DIGITS.EID", ts::WriteBank({OggEntry("AB", "Test/none", stream), OggEntry("A77", "Test/none", stream),
                                            OggEntry("A7", "Test/none", stream)}));
    Write("Test/NODIGIT.EID", ts::WriteBank({OggEntry("AB", "Test/none", stream), OggEntry("A77", "Test/none", stream)}));
    // Loaded first, so the lookup runs while only AB and A77 exist: a letter and two digits must
    // both fail to match. Once the second bank adds A7, that is the only match among all loaded
    // entries.
    tPXSnd_Block* none = m_sound->LoadBank("Test/NODIGIT");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(m_sound->FindEffect("A%"), nullptr);
    tPXSnd_Block* digits = m_sound->LoadBank("Test/DIGITS");
    ASSERT_NE(digits, nullptr);
    ASSERT_NE(m_sound->FindEffect("A%"), nullptr);
    EXPECT_STREQ(m_sound->FindEffect("A%")->name, "A7");
    delete digits;
    delete none;
}

TEST_F(PXSnd, PoolOf256HandlesRefusesThe257thUntilOneIsReleased)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    ASSERT_NE(bank, nullptr);
    std::vector<tPXSnd_Handle*> handles;
    // The handles are never started, so a slot is taken by creation and not by playing.
    for (int i = 0; i < kPXSndHandles; ++i) {
        handles.push_back(m_sound->CreateHandle("TONE", 1.0f, 0));
        ASSERT_NE(handles.back(), nullptr) << i;
    }
    EXPECT_EQ(m_sound->CreateHandle("TONE", 1.0f, 0), nullptr);
    handles[17]->Release();
    // A released handle can still be asked for its state: it reads as ready but no longer valid,
    // and its slot is free for the next CreateHandle.
    EXPECT_EQ(handles[17]->GetState(), kPXSndReady);
    EXPECT_FALSE(handles[17]->IsValid());
    EXPECT_NE(m_sound->CreateHandle("TONE", 1.0f, 0), nullptr);
    delete bank;
}

TEST_F(PXSnd, ChannelSlewsOneHundredthPerUpdate)
{
    m_sound->SetChannelVolume(5, 1.0f);
    m_sound->SetChannelTarget(5, 0.0f);
    int updates = 0;
    // The cap of 1000 ends the loop should the volume never reach zero. At 0.01 per update, going
    // from 1.0 to 0.0 takes 100 updates, give or take one for float rounding.
    while (m_sound->GetChannelVolume(5) > 0.0f && updates < 1000) {
        m_sound->Update();
        ++updates;
    }
    EXPECT_NEAR(updates, 100, 1);
    // Closer than one step of 0.01, so the update must land on the target and not overshoot it.
    m_sound->SetChannelTarget(5, 0.005f);
    m_sound->Update();
    EXPECT_FLOAT_EQ(m_sound->GetChannelVolume(5), 0.005f);
    // Channel 16 is out of range: setting it returns 4 and reading it gives 0.
    EXPECT_EQ(m_sound->SetChannelVolume(16, 1.0f), 4);
    EXPECT_EQ(m_sound->GetChannelVolume(16), 0.0f);
}

TEST_F(PXSnd, VolumeRampThenStopFallsToSilence)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    tPXSnd_Handle* h = m_sound->CreateHandle("TONE_LOOP", 1.0f, 0x01 | 0x02);
    ASSERT_NE(h, nullptr);
    // The two changes have different names, so they run side by side: VOL falls for 2000 ms and
    // STOP takes effect at the end of the same span. An unknown name is refused at the call.
    ASSERT_TRUE(h->SetVariableOverTime("VOL", 0.0f, 2000));
    ASSERT_TRUE(h->SetVariableOverTime("STOP", 0.0f, 2000));
    EXPECT_FALSE(h->SetVariableOverTime("NOT_A_VARIABLE", 0.0f, 10));
    const std::vector<double> w = Run(2600).Windows(100);
    ASSERT_GE(w.size(), 25u);
    EXPECT_GT(w[1], 3000);
    // Windows 300 ms apart are compared, so a small ripple between neighbours cannot fail the
    // test. The silence check starts at 2200 ms, leaving 200 ms after the stop.
    for (size_t i = 3; i < 18; i += 3)
        EXPECT_LT(w[i + 3], w[i]) << i;
    for (size_t i = 22; i < w.size(); ++i)
        EXPECT_LT(w[i], 1.0) << i;
    EXPECT_EQ(h->GetState(), kPXSndInterrupted);
    delete bank;
}

TEST_F(PXSnd, NothingRunsAfterRelease)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    tPXSnd_Handle* h = m_sound->CreateHandle("TONE_LOOP", 1.0f, 0x01);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(h->SetVariableOverTime("RELEASE", 0.0f, 50));
    // Due 50 ms after the release. If it still ran, the loop would be heard within the 300 ms
    // rendered below, so silence shows it was dropped with the handle.
    ASSERT_TRUE(h->SetVariableOverTime("START", 0.0f, 100));
    const tRender r = Run(300);
    EXPECT_FALSE(h->IsValid());
    EXPECT_LT(r.Rms(0, r.Frames()), 1.0);
    delete bank;
}

TEST_F(PXSnd, SecondRampOfANameStartsFromTheFirstOnesTarget)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    tPXSnd_Handle* h = m_sound->CreateHandle("TONE_LOOP", 1.0f, 0x01);
    ASSERT_TRUE(h->SetVariableOverTime("VOL", 0.5f, 100));
    ASSERT_TRUE(h->SetVariableOverTime("VOL", 0.2f, 100));
    // The first ramp ends on the 11th update; the second takes over on the next.
    Run(120);
    // Exactly 0.5 shows that the ramps are queued by name: had both run together, the second would
    // already have pulled the value away. 50 ms later the second is part of the way from 0.5 to
    // 0.2.
    float v = 0;
    ASSERT_TRUE(h->GetVariable("VOL", &v));
    EXPECT_FLOAT_EQ(v, 0.5f);
    Run(50);
    ASSERT_TRUE(h->GetVariable("VOL", &v));
    EXPECT_LT(v, 0.5f);
    EXPECT_GT(v, 0.2f);
    delete bank;
}

// --- cues rendered on the loopback device ---

TEST_F(PXSnd, CueSoundsForItsWaveThenFinishes)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    tPXSnd_Handle* h = m_sound->CreateHandle("TONE", 1.0f, 0x02);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetState(), kPXSndPlaying);
    const std::vector<double> w = Run(1300).Windows(50);
    // The tone lasts about 1000 ms. Windows 0 to 18 end at 950 ms and the silent ones start at
    // 1050 ms, so the two around the end are left unchecked.
    for (size_t i = 0; i < 19; ++i)
        EXPECT_GT(w[i], 3000) << i;
    for (size_t i = 21; i < w.size(); ++i)
        EXPECT_LT(w[i], 1.0) << i;
    EXPECT_EQ(h->GetState(), kPXSndFinished);
    EXPECT_STREQ(h->GetStateName(), "FINISHED");
    delete bank;
}

TEST_F(PXSnd, StopAtOnceIsSilentWithinTenMsAndStopWithReleaseFades)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    tPXSnd_Handle* now = m_sound->CreateHandle("TONE_LOOP", 1.0f, 0x03);
    Run(200);
    now->Stop(0);
    EXPECT_EQ(now->GetState(), kPXSndInterrupted);
    const tRender after = Run(100);
    // Skips the first 10 ms, the time allowed for the output to fall silent, although the state
    // changes at once.
    EXPECT_LT(after.Rms(size_t(plat::kSoundOutputRate) / 100, after.Frames()), 1.0);

    tPXSnd_Handle* fade = m_sound->CreateHandle("TONE_LOOP", 1.0f, 0x03);
    Run(200);
    fade->Stop(1);
    const std::vector<double> w = Run(800).Windows(50);
    // Window 2 covers 100 to 150 ms after the stop and must still sound; window 12 starts at 600
    // ms, by which time the release has to be over.
    EXPECT_GT(w[2], 500);  // still sounding while the release runs
    EXPECT_LT(w[6], w[2]);
    EXPECT_LT(w[12], 1.0);
    EXPECT_EQ(fade->GetState(), kPXSndInterrupted);
    delete bank;
}

TEST_F(PXSnd, HalfVolumeIsAmplitude500AndSixDecibelsDown)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    tPXSnd_Handle* h = m_sound->CreateHandle("TONE_LOOP", 1.0f, 0x03);
    const double full = Run(300).Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 10);
    ASSERT_EQ(h->SetVariable("VOL", 0.5f), 0);
    // Rendered and thrown away, so the new volume has reached the back end before its amplitude is
    // read and the output is measured.
    Run(100);
    // The public handle is cast to its implementation to reach the back end; the dynamic_cast
    // gives null if the cue engine did not make it.
    auto* backEnd = dynamic_cast<tMSSnd_XACT3Handle*>(static_cast<tPXSnd_IHandle*>(h)->BackEnd());
    ASSERT_NE(backEnd, nullptr);
    EXPECT_EQ(backEnd->Amplitude(), 500);
    const double half = Run(300).Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 10);
    // Halving the amplitude is 20 * log10(0.5), about -6.02 dB.
    EXPECT_NEAR(20.0 * std::log10(half / full), -6.0, 0.5);
    delete bank;
}

TEST_F(PXSnd, PausedTwiceResumedOnceStaysSilent)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    tPXSnd_Handle* h = m_sound->CreateHandle("TONE_LOOP", 1.0f, 0x03);
    Run(100);
    // Pauses are counted: the handle's own and the one from PauseAll make two, so the first resume
    // leaves one and only the second brings the sound back. The state stays playing throughout,
    // which is why ISPAUSED is read to tell the difference.
    h->Pause(true);
    m_sound->PauseAll(nullptr, true);
    h->Pause(false);
    float paused = 0;
    ASSERT_TRUE(h->GetVariable("ISPAUSED", &paused));
    EXPECT_EQ(paused, 1.0f);
    EXPECT_EQ(h->GetState(), kPXSndPlaying);
    const tRender still = Run(200);
    EXPECT_LT(still.Rms(plat::kSoundOutputRate / 50, still.Frames()), 1.0);
    h->Pause(false);
    EXPECT_GT(Run(200).Rms(plat::kSoundOutputRate / 20, plat::kSoundOutputRate / 10), 3000);
    delete bank;
}

TEST_F(PXSnd, EntriesShareOneWaveBankUntilBothAreReleased)
{
    Write("Test/FIRST.EID", ts::WriteBank({CueEntry("TONE", "Test/TONES")}));
    Write("Test/SECOND.EID", ts::WriteBank({CueEntry("TONE_LOOP", "Test/TONES")}));
    tPXSnd_Block* first = m_sound->LoadBank("Test/FIRST");
    tPXSnd_Block* second = m_sound->LoadBank("Test/SECOND");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(MSSnd_GetXACT()->LiveBankCount(), 2);  // one wave bank, one sound bank
    delete first;
    // Still two after the first bank is gone, because the second bank's entry uses the same pair;
    // the count drops to zero only with the last user.
    EXPECT_EQ(MSSnd_GetXACT()->LiveBankCount(), 2);
    delete second;
    EXPECT_EQ(MSSnd_GetXACT()->LiveBankCount(), 0);
}

TEST_F(PXSnd, StreamingCueSpoolsThenBecomesReadyAndPlays)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Sound/CROWD");
    ASSERT_NE(bank, nullptr);
    tPXSnd_Handle* h = m_sound->CreateHandle("CROWD_MURMUR_1", 1.0f, 0x01);
    ASSERT_NE(h, nullptr);
    // A streaming cue is not ready on creation. It stays spooling until a service pass, run by
    // hand here, has fetched its data.
    EXPECT_EQ(h->GetState(), kPXSndSpooling);
    MSSnd_ServicePass();
    EXPECT_EQ(h->GetState(), kPXSndReady);
    h->Start();
    EXPECT_GT(Run(300).Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 10), 500);
    delete bank;
}

TEST_F(PXSnd, PositionedCuePansTowardsItsSide)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    // The identity matrix puts the listener at the origin, so x is the side and z the depth. At x
    // = 10 the right channel must be at least 4 times the left, at x = -10 at most a quarter, and
    // at z = 10 both within 10 percent.
    m_sound->SetListener(0, PXMatrix_GetIdentity());
    struct {
        pvector at;
        double minRightOverLeft, maxRightOverLeft;
    } cases[] = {{pvector(10, 0, 0), 4.0, 1e9}, {pvector(-10, 0, 0), 0.0, 0.25}, {pvector(0, 0, 10), 0.9, 1.1}};
    for (const auto& c : cases) {
        tPXSnd_Handle* h = m_sound->CreateHandle("TONE_STEREO", 1.0f, 0);
        ASSERT_NE(h, nullptr);
        // Set before Start, so the sound is panned from its first frame.
        h->SetPosition(c.at);
        h->Start();
        const tRender r = Run(300);
        const double left = r.Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 10, 0);
        const double right = r.Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 10, 1);
        // Guards the division below: two silent channels would give 0 / 0.
        ASSERT_GT(left + right, 10.0);
        EXPECT_GE(right / left, c.minRightOverLeft) << c.at.x;
        EXPECT_LE(right / left, c.maxRightOverLeft) << c.at.x;
        h->Release();
    }
    delete bank;
}

TEST_F(PXSnd, SecondPlatformRequestAddsNoModule)
{
    tPXSnd_Platform* again = PXSnd_CreatePlatform(m_sound);
    EXPECT_EQ(again, MSSnd_GetPlatform());
    int modules = 0;
    // Walks the linked list, since a second registration would show up as an extra node even
    // though the returned platform pointer is the same.
    for (tPXSnd_Module* m = m_sound->GetModules(); m; m = m->m_next)
        ++modules;
    EXPECT_EQ(modules, 2);
    EXPECT_EQ(m_sound->GetModules()->m_key, 0x4F474700u);  // Ogg Vorbis first, then the cue engine
}

}  // namespace
}  // namespace soundtest
