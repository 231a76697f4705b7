/*
 * Plays Ogg Vorbis sounds from real encoded files and judges them by handle state and by the
 * loudness of the rendered output. The suite writes its files and one bank a single time, and each
 * test then loads that bank afresh. A new handle starts out buffering and becomes ready only when
 * MSSnd_VorbisServicePass runs, which the tests call by hand, mostly through Ready. After Start,
 * Run renders a given number of milliseconds for the checks.
 */
#include "SoundTestSupport.h"

namespace soundtest {
namespace {

class MSSndStream : public SoundTest {
protected:
    // Hides the base function of the same name, so the base has to be called explicitly before any
    // file is written.
    static void SetUpTestSuite()
    {
        SoundTest::SetUpTestSuite();
        std::vector<uint8_t> ogg;
        ASSERT_TRUE(ts::EncodeOgg(ts::Synth("tone", 440, 2000, 0.5f, 2, 44100), 2, 44100, 0.5f, &ogg));
        Write("Test/long.ogg", ogg);
        ogg.clear();
        ASSERT_TRUE(ts::EncodeOgg(ts::Synth("tone", 440, 500, 0.5f, 2, 44100), 2, 44100, 0.5f, &ogg));
        Write("Test/short.ogg", ogg);
        // Ten bytes that begin with the Ogg capture pattern but stop short of a full 27-byte page
        // header, so the file opens yet holds no audio.
        Write("Test/damaged.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0, 9, 9});
        const std::vector<ts::Var> precache = {{"PRECACHE", 0, 0, 1.0f, {}}};
        Write("Test/STREAMS.EID",
              ts::WriteBank({OggEntry("LONG", "Test/long"), OggEntry("SHORT", "Test/short"),
                             OggEntry("CACHED", "Test/short", precache), OggEntry("DAMAGED", "Test/damaged"),
                             OggEntry("MISSING", "Test/missing", precache),
                             OggEntry("STREAMED", "Test/short", {{"STREAM", 0, 0, 1.0f, {}}})}));
    }

    void SetUp() override
    {
        SoundTest::SetUp();
        m_bank = m_sound->LoadBank("Test/STREAMS");
        ASSERT_NE(m_bank, nullptr);
    }
    void TearDown() override
    {
        delete m_bank;
        // Cleared here too, because a failed ASSERT leaves a test early and the hook would carry
        // over into the next one.
        g_MSSndAfterFileRead = nullptr;
        SoundTest::TearDown();
    }

    // Runs the one service pass that fills the handle. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value, so the result may still be null.
    tPXSnd_Handle* Ready(const char* name, uint32_t flags)
    {
        tPXSnd_Handle* h = m_sound->CreateHandle(name, 1.0f, flags);
        EXPECT_NE(h, nullptr);
        if (h) {
            EXPECT_EQ(h->GetState(), kPXSndBuffering);
            MSSnd_VorbisServicePass();
        }
        return h;
    }

    tPXSnd_Block* m_bank = nullptr;
};

TEST_F(MSSndStream, OneShotPlaysWithoutAGapFinishesAfterItsLastBufferThenStartsItsFollower)
{
    tPXSnd_Handle* first = Ready("LONG", 0);
    tPXSnd_Handle* next = Ready("SHORT", 0);
    ASSERT_EQ(first->GetState(), kPXSndReady);
    next->Follow(first);
    first->Start();
    tRender all;
    uint32_t finishedAt = 0;
    for (uint32_t t = 0; t < 2400; t += 10) {
        const tRender step = Run(10);
        all.pcm.insert(all.pcm.end(), step.pcm.begin(), step.pcm.end());
        if (!finishedAt && first->GetState() == kPXSndFinished)
            finishedAt = t + 10;
    }
    const std::vector<double> w = all.Windows(5);
    // Windows are 5 ms long, so 395 of them end at 1975 ms, just before the first sound's 2000 ms
    // are up. The follower lasts 500 ms and is therefore still playing at 2400 ms.
    for (size_t i = 1; i < 395; ++i)
        ASSERT_GT(w[i], 2000) << "gap at " << i * 5 << " ms";
    EXPECT_GE(finishedAt, 2000u);
    EXPECT_LE(finishedAt, 2100u);
    EXPECT_EQ(next->GetState(), kPXSndPlaying);
}

TEST_F(MSSndStream, LoopCrossesThreeLoopPointsWithoutAGap)
{
    tPXSnd_Handle* h = Ready("SHORT", 0x01);
    h->Start();
    // The sound is 500 ms long, so 1800 ms cross the loop point at 500, 1000 and 1500 ms.
    const std::vector<double> w = Run(1800).Windows(5);
    for (size_t i = 1; i < w.size(); ++i)
        ASSERT_GT(w[i], 2000) << "gap at " << i * 5 << " ms";
    EXPECT_EQ(h->GetState(), kPXSndPlaying);
}

TEST_F(MSSndStream, FiftyFirstHandleCannotBeMade)
{
    for (int i = 0; i < kMSSndVorbisHandles; ++i)
        ASSERT_NE(m_sound->CreateHandle("SHORT", 1.0f, 0), nullptr) << i;
    EXPECT_EQ(m_sound->CreateHandle("SHORT", 1.0f, 0), nullptr);
}

TEST_F(MSSndStream, HandleReleasedDuringItsFileReadIsLeftAlone)
{
    // Static so that the lambda below can reach it without a capture.
    static tPXSnd_Handle* s_victim;
    s_victim = m_sound->CreateHandle("CACHED", 1.0f, 0);
    ASSERT_NE(s_victim, nullptr);
    g_MSSndAfterFileRead = [] { s_victim->Release(); };
    MSSnd_VorbisServicePass();
    // Without this, the service pass inside Ready would release the old handle pointer again.
    g_MSSndAfterFileRead = nullptr;
    EXPECT_FALSE(s_victim->IsValid());
    EXPECT_EQ(s_victim->GetState(), kPXSndReady);  // unbound
    // The slot serves the next sound as usual.
    tPXSnd_Handle* again = Ready("CACHED", 0x02);
    EXPECT_EQ(again->GetState(), kPXSndReady);
    again->Start();
    EXPECT_GT(Run(200).Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 20), 2000);
}

TEST_F(MSSndStream, BadOrMissingFilesEndQuietly)
{
    struct {
        const char* name;
        // Both handles are created and buffer normally; the failure shows only in the end state,
        // which differs between a file that cannot be decoded and one that is absent.
        int state;
    } cases[] = {{"DAMAGED", kPXSndFinished}, {"MISSING", kPXSndInterrupted}};
    for (const auto& c : cases) {
        tPXSnd_Handle* h = Ready(c.name, 0);
        h->Start();
        const tRender r = Run(100);
        EXPECT_EQ(h->GetState(), c.state) << c.name;
        EXPECT_LT(r.Rms(0, r.Frames()), 1.0) << c.name;
        h->Release();
    }
}

TEST_F(MSSndStream, StreamWithoutPrecacheLoadsItsImageAndPlays)
{
    tPXSnd_Handle* h = Ready("STREAMED", 0);
    ASSERT_EQ(h->GetState(), kPXSndReady);
    h->Start();
    EXPECT_GT(Run(200).Rms(plat::kSoundOutputRate / 10, plat::kSoundOutputRate / 20), 2000);
}

}  // namespace
}  // namespace soundtest
