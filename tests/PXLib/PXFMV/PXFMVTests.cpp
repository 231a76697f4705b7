// Movie streams on the engine clock: paths, the picture clock, looping and
// finishing, the released streams, sound on the loopback device, the
// frames read back from headless GL textures, and the blocking player
// skipped through the input layer.
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXInput/InputTestSupport.h"
#include "tools/avitool/AviBars.h"

#include "PCBitmap.h"
#include "PX2D.h"
#include "PXCallBack.h"
#include "PXFMV.h"
#include "PXInput.h"
#include "PXScreen.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "Platform/Sound/PlatSound.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The milliseconds the engine clock shows during a test. It moves only when a test or its frame
// callback adds to it, so frame numbers can be checked exactly.
uint32_t g_fmvNow = 1000;
uint32_t FmvNow()
{
    return g_fmvNow;
}

// A data root of its own (the working folder while the test runs), movies
// written into it by the bar library, the engine clock in the test's hand.
class FmvData : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        m_old = fs::current_path();
        // The process id keeps runs side by side apart and the serial keeps tests of one run
        // apart, so a test does not find another's movies.
        m_root = fs::temp_directory_path() / ("wf_fmv_" + std::to_string(getpid()) + "_" + std::to_string(m_serial++));
        fs::create_directories(m_root / "Movies");
        fs::current_path(m_root);
        // Shutting down first clears what earlier code in this process may have left, so the
        // stream counts start from a known state.
        PXFMV_Shutdown();
        PXFMV_Init();
        g_fmvNow = 1000;
        PXSys_SetClockSource(&FmvNow, &FmvNow);
    }
    void TearDown() override
    {
        // The library shuts down while the folder and the clock are still there. The working
        // folder then moves out of m_root before that is removed.
        PXFMV_Shutdown();
        PXSys_SetClockSource(nullptr, nullptr);
        fs::current_path(m_old);
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    void Write(const std::string& name, const avibars::Movie& m)
    {
        const std::vector<uint8_t> bytes = avibars::Make(m);
        fs::create_directories((m_root / name).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a test opens it.
        std::ofstream(m_root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static avibars::Movie Bars(uint32_t frames, uint16_t bits = 24)
    {
        avibars::Movie m;
        // At 30 frames a second the length is frames * 1000 / 30 ms: 30, 60 and 90 frames last
        // 1000, 2000 and 3000.
        m.width = 64, m.height = 48, m.bits = bits, m.fps = 30, m.frames = frames;
        return m;
    }
    fs::path m_old, m_root;
    static inline int m_serial = 0;
};

using PXFMVStream = FmvData;

TEST_F(PXFMVStream, NamesMapToFilesUnderTheDataRootAndUnsafeOnesAreRefused)
{
    const std::string root = fs::current_path().string();
    // A bare name lands in Movies, while a name with a folder counts from the root. A missing
    // extension becomes .avi and a given one keeps its case.
    const struct {
        const char* name;
        std::string path;  // empty: refused
    } cases[] = {
        {"intro", root + "/Movies/intro.avi"},
        {"intro.AVI", root + "/Movies/intro.AVI"},
        {"startup/intro", root + "/startup/intro.avi"},
        {"startup\\intro.avi", root + "/startup/intro.avi"},
        {"c:/movies/intro", ""},
        {"../secret", ""},
        {"startup/../../x", ""},
        {"/etc/passwd", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char path[1024] = "untouched";
        const bool made = PXFMV_MoviePath(c.name, path, sizeof path);
        EXPECT_EQ(made, !c.path.empty()) << c.name;
        EXPECT_EQ(made ? std::string(path) : std::string(), c.path) << c.name;
    }
    // A refused name opens as a failed stream of no size.
    tPCFMVStream* s = PXFMV_CreateStream("../Movies/test", 1);
    // Creation returns an object even for a refused name, so its state can be asked, and it still
    // has to be released.
    EXPECT_EQ(s->GetState(), tPCFMVStream::kStateFailed);
    EXPECT_EQ(s->GetWidth(), 0);
    EXPECT_EQ(s->GetFrame(), nullptr);
    s->Release();
}

TEST_F(PXFMVStream, PictureFollowsTheClockHoldsTheLastFrameAndFinishesOnlyPastItsLength)
{
    Write("Movies/bars.avi", Bars(90));
    tPCFMVStream* s = PXFMV_CreateStream("bars", 1);
    ASSERT_EQ(s->GetState(), tPCFMVStream::kStateOpen);
    EXPECT_EQ(s->GetWidth(), 64);
    EXPECT_EQ(s->GetHeight(), 48);
    // Four bytes until the first frame has been fetched; after that this 24-bit movie reports
    // three.
    EXPECT_EQ(s->bytesPerPixel, 4);
    EXPECT_EQ(s->duration, 3000u);
    EXPECT_FALSE(s->HasAudioThread());
    EXPECT_FALSE(s->IsFinished());  // not started
    // The first GetFrame starts the stream's clock, which is why the start time below is the 1000
    // the engine clock shows now.
    ASSERT_NE(s->GetFrame(), nullptr);
    EXPECT_EQ(s->GetFrameNumber(), 0);
    EXPECT_EQ(s->GetStartTime(), 1000);
    EXPECT_EQ(s->bytesPerPixel, 3);
    // The frame is elapsed * 30 / 1000 rounded down: 33 ms gives 990 / 1000 = 0, 34 ms gives 1,
    // 1999 ms gives 59, and 2967 and 2999 ms both give 89.
    for (const uint32_t t : {1u, 33u, 34u, 500u, 1999u, 2967u, 2999u}) {
        g_fmvNow = 1000 + t;
        ASSERT_NE(s->GetFrame(), nullptr);
        EXPECT_EQ(s->GetFrameNumber(), int64_t(t) * 30 / 1000) << t;
        EXPECT_FALSE(s->IsFinished()) << t;
    }
    // At exactly 3000 ms the sum would give 90, one past the last frame, so 89 is held. The length
    // has to be passed, not just reached, before the stream is finished.
    g_fmvNow = 1000 + 3000;
    s->GetFrame();
    EXPECT_EQ(s->GetFrameNumber(), 89);
    EXPECT_FALSE(s->IsFinished());
    g_fmvNow = 1000 + 5000;
    s->GetFrame();
    EXPECT_EQ(s->GetFrameNumber(), 89);  // the last frame held
    g_fmvNow += 1;
    EXPECT_TRUE(s->IsFinished());
    s->Release();
    EXPECT_EQ(PXFMV_GetStreamCount(), 0);
}

TEST_F(PXFMVStream, ALoopRestartsItsClockAtItsEnd)
{
    Write("Movies/loop.avi", Bars(60));
    tPCFMVStream* s = PXFMV_CreateStream("loop", 2);
    ASSERT_EQ(s->duration, 2000u);
    s->GetFrame();
    // 2500 ms is 500 past the end, yet the picture is frame 0 and not 15: the loop restarts at the
    // moment its end is noticed and the excess is dropped. Another 1000 ms then lead to frame 30.
    g_fmvNow += 2500;
    s->GetFrame();
    EXPECT_EQ(s->GetFrameNumber(), 0);
    EXPECT_EQ(s->GetStartTime(), int32_t(g_fmvNow));
    g_fmvNow += 1000;
    s->GetFrame();
    EXPECT_EQ(s->GetFrameNumber(), 30);
    g_fmvNow += 100000;
    EXPECT_FALSE(s->IsFinished());
    s->Release();
}

TEST_F(PXFMVStream, ReleasedStreamsGoAtAFrameStartOnceTheyMay)
{
    Write("Movies/once.avi", Bars(30));
    // Finished: deleted at once.
    tPCFMVStream* done = PXFMV_CreateStream("once", 1);
    done->GetFrame();
    // One millisecond more than the movie's 1000, because reaching the length is not enough to
    // finish.
    g_fmvNow += 1001;
    PXFMV_ReleaseStream(done);
    EXPECT_EQ(PXFMV_GetStreamCount(), 0);
    // Playing: kept until a frame start sees it finished.
    tPCFMVStream* playing = PXFMV_CreateStream("once", 1);
    playing->GetFrame();
    PXFMV_ReleaseStream(playing);
    EXPECT_EQ(playing->GetState(), 5);
    // The clock has not moved since the release, so this frame start has to keep the stream. The
    // pointer must not be used after the later one that deletes it.
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    EXPECT_EQ(PXFMV_GetStreamCount(), 1);
    g_fmvNow += 1001;
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    EXPECT_EQ(PXFMV_GetStreamCount(), 0);
    // Looping (never finishes) and never started: the next frame start.
    PXFMV_ReleaseStream(PXFMV_CreateStream("once", 2));
    PXFMV_ReleaseStream(PXFMV_CreateStream("once", 1));
    // Neither stream has had a frame fetched, so both wait in the pending list until one frame
    // start clears them, without the clock moving.
    EXPECT_EQ(PXFMV_GetPendingReleases(), 2);
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    EXPECT_EQ(PXFMV_GetPendingReleases(), 0);
    EXPECT_EQ(PXFMV_GetStreamCount(), 0);
}

// ---- Sound on the loopback device ------------------------------------------

class PXFMVSound : public FmvData {
protected:
    void SetUp() override
    {
        // The base goes first because it makes the data root and sets the clock. If the test is
        // skipped below, m_open stays false and TearDown leaves the device alone.
        FmvData::SetUp();
        if (!plat::SoundOpen(true) || !plat::SoundIsLoopback())
            GTEST_SKIP() << "no OpenAL loopback device";
        m_open = true;
    }
    void TearDown() override
    {
        // The library, and with it the audio threads, ends before the device they play through is
        // closed.
        FmvData::TearDown();
        if (m_open)
            plat::SoundClose();
    }
    // Renders the mix in 10 ms steps for `ms` of output, giving the audio
    // thread time to queue; the left channel.
    static std::vector<int16_t> Render(uint32_t ms)
    {
        std::vector<int16_t> left;
        // 441 sample frames are 10 ms at 44100 Hz, with two interleaved channels. Sleeping 1.5 ms
        // per step renders faster than real time but still lets the audio thread run.
        std::vector<int16_t> mix(441 * 2);
        for (uint32_t step = 0; step < ms / 10; ++step) {
            std::this_thread::sleep_for(std::chrono::microseconds(1500));
            plat::SoundRender(mix.data(), 441);
            for (size_t i = 0; i < mix.size(); i += 2)
                left.push_back(mix[i]);
        }
        return left;
    }
    bool m_open = false;
};

TEST_F(PXFMVSound, AToneMoviePlaysItsToneForItsLength)
{
    avibars::Movie m = Bars(60);
    m.toneHz = 1000;
    m.audioRate = 22050;
    Write("Movies/tone.avi", m);
    tPCFMVStream* s = PXFMV_CreateStream("tone", 1);
    ASSERT_TRUE(s->HasAudioThread());
    // Wait for the first buffers before rendering.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // No frame is fetched and the engine clock stands still, so the sound does not depend on
    // either. 2600 ms leave room for silence around the 2000 ms tone.
    const std::vector<int16_t> left = Render(2600);
    s->Release();
    EXPECT_EQ(PXFMV_GetStreamCount(), 0);
    // These start the wrong way round: if no sample is louder than 200, first stays at the end and
    // last at 0, and ASSERT_LT stops the test before it divides by a length of zero.
    size_t first = left.size(), last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(int(left[i])) > 200)
            first = std::min(first, i), last = i;
    ASSERT_LT(first, last);
    const double seconds = double(last - first) / plat::kSoundOutputRate;
    EXPECT_NEAR(seconds, 2.0, 0.02);
    int crossings = 0;
    // A tone changes sign twice per cycle, so 2 s of 1000 Hz give about 4000 crossings; halved and
    // divided by the seconds, that is 1000 again.
    for (size_t i = first + 1; i <= last; ++i)
        crossings += (left[i - 1] < 0) != (left[i] < 0);
    EXPECT_NEAR(crossings / 2.0 / seconds, 1000.0, 10.0);
}

TEST_F(PXFMVSound, DeactivationStopsTheVoiceAndReactivationRestartsIt)
{
    avibars::Movie m = Bars(300);
    m.toneHz = 500;
    Write("Movies/long.avi", m);
    tPCFMVStream* s = PXFMV_CreateStream("long", 2);
    ASSERT_TRUE(s->HasAudioThread());
    // Polls the paused state, which need not have changed when the callback returns. It gives up
    // after 300 * 5 ms = 1.5 s and returns whether the state was reached.
    auto waitFor = [&](bool paused) {
        for (int i = 0; i < 300 && s->IsAudioPaused() != paused; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return s->IsAudioPaused() == paused;
    };
    int32_t inactive = 0, active = 1;
    PXCallBack_Fire(PXCallBack_ActivateList, &inactive);
    EXPECT_TRUE(waitFor(true));
    int peak = 0;
    for (int16_t v : Render(200))
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 64) << "sound while inactive";  // at most the mixer's last ripple
    PXCallBack_Fire(PXCallBack_ActivateList, &active);
    EXPECT_TRUE(waitFor(false));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int16_t v : Render(200))
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 1000);
    // Released while inactive: the thread still ends.
    PXCallBack_Fire(PXCallBack_ActivateList, &inactive);
    EXPECT_TRUE(waitFor(true));
    PXFMV_ReleaseStream(s);
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    EXPECT_EQ(PXFMV_GetStreamCount(), 0);
    // Reports the application active again, so the inactive state does not carry over into the
    // next test.
    PXCallBack_Fire(PXCallBack_ActivateList, &active);
}

TEST_F(PXFMVSound, AReleasedStreamFallsSilentAtOnceAndGoesOnceFinished)
{
    avibars::Movie m = Bars(90);
    m.toneHz = 700;
    Write("Movies/tone.avi", m);
    tPCFMVStream* s = PXFMV_CreateStream("tone", 1);
    ASSERT_TRUE(s->HasAudioThread());
    // Fetching a frame starts the stream's clock and makes it a playing stream, so the release
    // below has to leave it pending until its 3000 ms are over.
    s->GetFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto peakOf = [](const std::vector<int16_t>& v) {
        int peak = 0;
        for (int16_t x : v)
            peak = std::max(peak, std::abs(int(x)));
        return peak;
    };
    EXPECT_GT(peakOf(Render(200)), 1000);
    PXFMV_ReleaseStream(s);
    EXPECT_EQ(PXFMV_GetPendingReleases(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Render(10);  // the mixer's step that was under way when the voice stopped
    EXPECT_LT(peakOf(Render(200)), 64) << "the released movie still sounds";
    g_fmvNow += 3001;
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    EXPECT_EQ(PXFMV_GetStreamCount(), 0);
}

// ---- Frames on headless GL -------------------------------------------------

class PXFMVScreen : public bitmap_test::tHeadlessScreenTest<FmvData> {
protected:
    // The movie's frame drawn over the whole 640 x 480 screen, read back.
    std::vector<uint32_t> Show(tPXBitmap* texture)
    {
        // Black is drawn first so that nothing of an earlier frame can pass for the movie, and the
        // flush sends the drawing off before the back buffer is read.
        PX2D_Clear(0xFF000000u, 0);
        PX2D_DrawBitmapRect(texture, 0.0f, 0.0f, 640.0f, 480.0f, 1, 0xFFFFFFFFu);
        PX2D_Flush();
        return bitmap_test::BackBuffer(640, 480);
    }
    // The colour at the centre of a movie pixel (x, y from the top).
    static uint32_t At(const std::vector<uint32_t>& screen, const avibars::Movie& m, int x, int y)
    {
        // Integer form of (x + 0.5) * 640 / width. For x = 2 in a 64-wide movie that is 5 * 640 /
        // 128 = 25, the middle of screen columns 20 to 29.
        const int sx = (2 * x + 1) * 640 / (2 * m.width), sy = (2 * y + 1) * 480 / (2 * m.height);
        return screen.empty() ? 0 : screen[size_t(sy) * 640 + size_t(sx)] & 0xFFFFFFu;
    }
    // The frame number the bottom cells show.
    static uint32_t NumberOf(const std::vector<uint32_t>& screen, const avibars::Movie& m)
    {
        uint32_t n = 0;
        for (int cell = 0; cell < avibars::kNumberCells; ++cell) {
            // Samples the middle of a cell, three quarters of the way down. A bright low byte is a
            // set bit, and the leftmost cell is bit 0.
            const int x = (2 * cell + 1) * m.width / (2 * avibars::kNumberCells);
            if ((At(screen, m, x, m.height * 3 / 4) & 0xFF) > 128)
                n |= 1u << cell;
        }
        return n;
    }
};

TEST_F(PXFMVScreen, FramesOfEveryDepthAndRowOrderShowUpright)
{
    // The 16-bit movie has five bits a channel, so its white reads back as 31 * 8 = 0xF8 and not
    // 0xFF.
    struct Case {
        uint16_t bits;
        bool topDown;
        uint32_t white;
    } cases[] = {{16, false, 0xF8F8F8}, {24, false, 0xFFFFFF}, {32, false, 0xFFFFFF}, {24, true, 0xFFFFFF},
                 {32, true, 0xFFFFFF}};
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.topDown ? " top-down" : " bottom-up"));
        avibars::Movie m = Bars(90, c.bits);
        m.topDown = c.topDown;
        const std::string name = "m" + std::to_string(serial++);
        Write("Movies/" + name + ".avi", m);
        tPCFMVStream* s = PXFMV_CreateStream(name.c_str(), 1);
        ASSERT_EQ(s->GetState(), tPCFMVStream::kStateOpen);
        tPCBitmap* texture = MSBitmap_Create(("//fmv_" + name).c_str(), s->GetWidth(), s->GetHeight(),
                                             PXBITMAP_MOVIE, 2, nullptr, 0, 0);
        ASSERT_NE(texture, nullptr);
        // This call starts the clock; the one 1500 ms later gives 1500 * 30 / 1000 = 45.
        s->GetFrame();
        g_fmvNow += 1500;  // frame 45
        s->CopyFrame(s->GetFrame(), texture);
        const std::vector<uint32_t> screen = Show(texture);
        ASSERT_FALSE(screen.empty());
        // White bar first, black last, along the top; the number along the bottom.
        EXPECT_EQ(At(screen, m, 2, 2), c.white);
        // Column 2 + 64 * 5 / 8 = 42 lies in the sixth eighth of the width.
        EXPECT_EQ(At(screen, m, 2 + m.width * 5 / 8, 2), c.white & 0xFF0000u);  // red
        EXPECT_EQ(At(screen, m, m.width - 2, 2), 0u);
        EXPECT_EQ(NumberOf(screen, m), 45u);
        texture->Release();
        s->Release();
    }
}

TEST_F(PXFMVScreen, AMovieTextureFollowsItsLoopAtEachFrameStart)
{
    Write("Movies/test.avi", Bars(60));
    tPXBitmap* texture = PXFMV_GetMovieTexture("test.avi");
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(PXFMV_IsMovieName("Movies/test.AVI"));
    EXPECT_EQ(PXFMV_GetMovieTexture("test.avi"), texture);  // the same asset again
    const avibars::Movie m = Bars(60);
    // The test copies no frame itself: the frame start fills the texture, and the first one starts
    // its clock.
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);  // frame 0
    EXPECT_EQ(NumberOf(Show(texture), m), 0u);
    g_fmvNow += 1000;
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    EXPECT_EQ(NumberOf(Show(texture), m), 30u);
    g_fmvNow += 1500;  // past the end: round again
    PXCallBack_Fire(PXCallBack_FrameList, nullptr);
    EXPECT_EQ(NumberOf(Show(texture), m), 0u);
    EXPECT_EQ(PXFMV_GetMovieTexture("missing.avi"), nullptr);
}

// ---- The blocking player --------------------------------------------------

class PXFMVPlayer : public bitmap_test::tHeadlessScreenTest<FmvData> {
protected:
    void SetUp() override
    {
        bitmap_test::tHeadlessScreenTest<FmvData>::SetUp();
        // Without a host the input layer is not set up, and TearDown checks the same flag so that
        // it does not shut down what was never opened.
        if (!host)
            return;
        ASSERT_TRUE(plat::input::Initialize());
        plat::input::SetFocus(true);
        tPXInput::GetInstance();
        Write("Movies/play.avi", Bars(30));  // 1 s
        g_frames = 0;
        g_script = {};
        // Runs at the frame starts the blocking player makes, which is how the test moves the
        // clock and presses keys while it is stuck inside that call.
        PXCallBack_Add(PXCallBack_FrameList, &OnFrame, nullptr);
    }
    void TearDown() override
    {
        if (host) {
            // The callback goes first, because it pushes keys into the input layer that is shut
            // down next.
            PXCallBack_Remove(PXCallBack_FrameList, &OnFrame, nullptr);
            tPXInput::Delete();
            plat::input::Shutdown();
        }
        bitmap_test::tHeadlessScreenTest<FmvData>::TearDown();
    }
    // Each frame moves the clock 40 ms and pushes the script's key for it.
    struct tKeyAt {
        int frame;
        bool down;
    };
    static inline std::vector<tKeyAt> g_script;
    static inline int g_frames = 0;
    static int32_t OnFrame(void*, void*)
    {
        // The count goes up before the script is searched, so scripted frames start at 1. An entry
        // for frame 0 never fires here; the test pushes that key itself before playing.
        ++g_frames;
        g_fmvNow += 40;
        for (const tKeyAt& k : g_script)
            if (k.frame == g_frames)
                input_test::PushKey(SDL_SCANCODE_SPACE, k.down);  // user 0's button 4
        return 0;
    }
};

TEST_F(PXFMVPlayer, PlaysToTheEndOrStopsWhenAMaskedButtonIsLetGo)
{
    // Result 6 is a movie that ran out, 5 one stopped by a button. At 40 ms a frame the 1000 ms
    // movie takes 25 frames, the least allowed for a full run. A release at frame 5 or 8 may be
    // acted on up to two frames later.
    const struct {
        const char* what;
        uint32_t mask;
        std::vector<tKeyAt> keys;
        int32_t result;
        int maxFrames, minFrames;
    } cases[] = {
        {"no mask: pressing does nothing", 0, {{2, true}, {4, false}}, 6, 40, 25},
        {"held down: the movie goes on", 1u << 4, {{2, true}}, 6, 40, 25},
        {"pressed and let go", 1u << 4, {{2, true}, {5, false}}, 5, 7, 5},
        {"another button", 1u << 5, {{2, true}, {5, false}}, 6, 40, 25},
        {"held as it starts, let go", 1u << 4, {{0, true}, {8, false}}, 5, 10, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_frames = 0;
        g_script = c.keys;
        if (!c.keys.empty() && c.keys[0].frame == 0) {
            input_test::PushKey(SDL_SCANCODE_SPACE, true);
            // The update makes the press known before the movie starts, so the player meets a
            // button that is already down.
            PXInput_Update();
        }
        EXPECT_EQ(PXFMV_PlayBlocking("play", c.mask, 1), c.result);
        EXPECT_LE(g_frames, c.maxFrames);
        EXPECT_GE(g_frames, c.minFrames);
        EXPECT_EQ(PXFMV_GetStreamCount(), 0);
        // One case leaves the key down; letting it go here starts the next case with nothing held.
        input_test::PushKey(SDL_SCANCODE_SPACE, false);
        PXInput_Update();
    }
    // A movie that cannot be opened ends at once.
    g_frames = 0;
    // The same result as a movie that played out, so the return value alone does not tell the two
    // apart.
    EXPECT_EQ(PXFMV_PlayBlocking("missing", 0, 1), 6);
    EXPECT_EQ(g_frames, 0);
}

}  // namespace
