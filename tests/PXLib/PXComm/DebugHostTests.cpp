// tools/debughost as its own process against the remote client in this one:
// a run recorded through it lands in its file, and the file played back by it
// hands the same events out in order and then ends playback.

#ifdef WF_DEBUGHOST

#include "DebugHostRecording.h"
#include "PXCommTcp.h"
#include "PXConfig.h"
#include "PXDebugRemote.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "tests/PXLib/PXComm/DebugHostProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DebugHost : public ::testing::Test {
protected:
    void SetUp() override { m_dir = DebugHost_StartClient("wf_debughost_"); }
    void TearDown() override { DebugHost_StopClient(m_dir); }

    // Points the client at the host and connects.
    static bool Connect(uint16_t port) { return DebugHost_Connect(port); }

    static bool PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 5000 && !done(); ++i) {
            PXDebugRemote_Pump(nullptr, reinterpret_cast<void*>(1));
            if (!done())
                PXThread_Sleep(1);
        }
        return done();
    }

    fs::path m_dir;
};

// The run's events: clock reads between input updates of every kind.
uint8_t DebugHostRunKind(uint32_t i)
{
    return i % 2 ? uint8_t(kPXRemoteTime) : uint8_t(kPXRemoteInputFirst + i % 39);
}

TEST_F(DebugHost, ARunRecordedThroughTheHostPlaysBackTheSame)
{
    const fs::path file = m_dir / "run.wfrr";
    constexpr uint32_t kEvents = 450;  // two full buffers and part of a third

    {
        // The host asks for the end once it holds two buffers; the client's
        // last, partial buffer still reaches the file.
        tDebugHostProcess host({"record", file.string(), "--events", "400"}, m_dir);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(Connect(host.Port()));
        tPXDebugRemote& remote = PXDebugRemote_GetState();
        ASSERT_TRUE(remote.record.active);
        for (uint32_t i = 1; i < kEvents; ++i)
            remote.record.Add(DebugHostRunKind(i), 1000 + i);
        ASSERT_TRUE(PumpUntil([&] { return !remote.record.active; }));
        EXPECT_EQ(host.Wait(), 0);
    }
    std::vector<tPXRemoteEvent> recorded;
    ASSERT_TRUE(DebugHost_LoadRecording(file.string(), &recorded));
    ASSERT_EQ(recorded.size(), kEvents);
    EXPECT_EQ(recorded[0].kind, kPXRemoteStart);
    for (uint32_t i = 1; i < kEvents; ++i) {
        ASSERT_TRUE(recorded[i].kind == DebugHostRunKind(i) && recorded[i].value == 1000 + i) << i;
    }

    PXDebugRemote_Reset();
    tPXComm::CloseAllExcept(nullptr);
    tDebugHostProcess host({"play", file.string()}, m_dir);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(Connect(host.Port()));
    tPXDebugRemote::tPlayback& play = PXDebugRemote_GetState().playback;
    ASSERT_TRUE(play.active);
    for (uint32_t i = 1; i < kEvents; ++i) {
        uint8_t kind = i % 2 ? uint8_t(kPXRemoteTime) : uint8_t(kPXRemoteAnyInput);
        uint32_t value = 0;
        ASSERT_TRUE(play.GetNext(&kind, &value)) << i;
        ASSERT_EQ(kind, recorded[i].kind) << i;
        ASSERT_EQ(value, recorded[i].value) << i;
    }
    EXPECT_TRUE(play.active);
    uint8_t kind = kPXRemoteTime;
    uint32_t value = 0;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(play.GetNext(&kind, &value));
    EXPECT_FALSE(play.active);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(tPXDebugRemote::kWaitMs))
        << "the host answers the last request; the client does not wait it out";
    tPXComm::CloseAllExcept(nullptr);
    EXPECT_EQ(host.Wait(), 0);
}

// A run of ten frames, each reading the clock and then taking what another
// thread has made ready, one result at a time; `available` says how many
// results exist by each frame. Returns each frame's clock and how many it took.
struct tHandOffFrame {
    uint32_t time;
    int taken;
    bool operator==(const tHandOffFrame&) const = default;
};
std::vector<tHandOffFrame> HandOffRun(const std::function<int(int frame)>& available)
{
    std::vector<tHandOffFrame> frames;
    int taken = 0;
    for (int frame = 0; frame < 10; ++frame) {
        tHandOffFrame f{PXSys_GetTime(), 0};
        while (PXDebugRemote_HandOff(kPXHandOffSave, [&] { return taken < available(frame) && ++taken; }))
            ++f.taken;
        frames.push_back(f);
        PXThread_Sleep(2);
    }
    return frames;
}

// Results another thread hands to the main thread are taken where the
// recording took them: a result ready sooner waits for its frame, and one
// that comes later is waited for, so the clock stays in step.
TEST_F(DebugHost, PlaybackTakesHandOffsOnTheFramesTheRecordingTookThem)
{
    const fs::path file = m_dir / "handoffs.wfrr";
    std::vector<tHandOffFrame> recorded;
    {
        tDebugHostProcess host({"record", file.string()}, m_dir);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(Connect(host.Port()));
        // One result by frame 3, two more by frame 6.
        recorded = HandOffRun([](int frame) { return frame >= 6 ? 3 : frame >= 3 ? 1 : 0; });
        PXDebugRemote_Shutdown();
        EXPECT_EQ(host.Wait(), 0);
    }
    ASSERT_EQ(recorded[3].taken, 1);
    ASSERT_EQ(recorded[6].taken, 2);

    struct tCase {
        const char* what;
        // Seconds after the start when the results exist (all at once).
        int readyAfterMs;
    };
    for (const tCase& c : {tCase{"every result ready from the start", 0}, tCase{"the results come late", 300}}) {
        SCOPED_TRACE(c.what);
        PXDebugRemote_Reset();
        tPXComm::CloseAllExcept(nullptr);
        tDebugHostProcess host({"play", file.string()}, m_dir);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(Connect(host.Port()));
        std::atomic<int> results{c.readyAfterMs == 0 ? 3 : 0};
        std::thread worker([&] {
            PXThread_Sleep(uint32_t(c.readyAfterMs));
            results.store(3);
        });
        const std::vector<tHandOffFrame> played = HandOffRun([&](int) { return results.load(); });
        worker.join();
        for (size_t i = 0; i < recorded.size(); ++i)
            EXPECT_EQ(played[i], recorded[i]) << "frame " << i << ": took " << played[i].taken << ", clock "
                                              << played[i].time << " against " << recorded[i].time;
        tPXComm::CloseAllExcept(nullptr);
        EXPECT_EQ(host.Wait(), 0);
    }
}

// Ten frames, each reading the clock and asking twice whether another
// thread is idle (as the frame's pump and the loop waiting for the loader
// do); each frame's clock and both answers.
struct tAskFrame {
    uint32_t time;
    bool first;
    bool second;
    bool operator==(const tAskFrame&) const = default;
};
std::vector<tAskFrame> AskRun(const std::function<bool(int frame, int asking)>& idle)
{
    std::vector<tAskFrame> frames;
    for (int frame = 0; frame < 10; ++frame) {
        tAskFrame f{PXSys_GetTime(), false, false};
        f.first = PXDebugRemote_Ask(kPXHandOffLoaderIdle, [&] { return idle(frame, 0); });
        f.second = PXDebugRemote_Ask(kPXHandOffLoaderIdle, [&] { return idle(frame, 1); });
        frames.push_back(f);
        PXThread_Sleep(2);
    }
    return frames;
}

// Two askings with no event between get the answers the recording gave:
// the other thread went idle between the askings of frame 4, and a played-
// back run whose thread is idle from the start still hears no at the first.
TEST_F(DebugHost, PlaybackAnswersEachAskingAsTheRecordingDid)
{
    const fs::path file = m_dir / "askings.wfrr";
    std::vector<tAskFrame> recorded;
    {
        tDebugHostProcess host({"record", file.string()}, m_dir);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(Connect(host.Port()));
        recorded = AskRun([](int frame, int asking) { return frame > 4 || (frame == 4 && asking == 1); });
        PXDebugRemote_Shutdown();
        EXPECT_EQ(host.Wait(), 0);
    }
    ASSERT_FALSE(recorded[4].first);
    ASSERT_TRUE(recorded[4].second);

    PXDebugRemote_Reset();
    tPXComm::CloseAllExcept(nullptr);
    tDebugHostProcess host({"play", file.string()}, m_dir);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(Connect(host.Port()));
    const std::vector<tAskFrame> played = AskRun([](int, int) { return true; });
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(played[i], recorded[i]) << "frame " << i << ": answered " << played[i].first << "/"
                                          << played[i].second << ", clock " << played[i].time << " against "
                                          << recorded[i].first << "/" << recorded[i].second << ", "
                                          << recorded[i].time;
    tPXComm::CloseAllExcept(nullptr);
    EXPECT_EQ(host.Wait(), 0);
}

// Ten frames, each reading the clock, polling two values another thread
// moves (ids 1 and 2 of one kind, as a sound's state) and reading the clock
// again; each frame's first clock and what the main thread saw of both.
struct tSeenFrame {
    uint32_t time;
    uint32_t first;
    uint32_t second;
    bool operator==(const tSeenFrame&) const = default;
};
std::vector<tSeenFrame> SeenValueRun(std::atomic<uint32_t> (&live)[2], const std::function<void(int frame)>& move)
{
    std::vector<tSeenFrame> frames;
    uint32_t seen[2] = {};
    const auto read = [](void* value) { return static_cast<std::atomic<uint32_t>*>(value)->load(); };
    for (int frame = 0; frame < 10; ++frame) {
        move(frame);
        tSeenFrame f{PXSys_GetTime(), 0, 0};
        f.first = PXDebugRemote_SeeValue(kPXHandOffSoundState, 1, &seen[0], read, &live[0],
                                         tPXDebugRemote::kPassingValueWaitMs);
        f.second = PXDebugRemote_SeeValue(kPXHandOffSoundState, 2, &seen[1], read, &live[1],
                                          tPXDebugRemote::kPassingValueWaitMs);
        // The frame's end reads the clock again: the last frame's values are
        // still seen from the recording.
        PXSys_GetTime();
        frames.push_back(f);
        PXThread_Sleep(2);
    }
    return frames;
}

// Values another thread moves (a sound's state) change for the main thread
// where the recording saw them change, to the value it saw, whether the
// live values moved long before, move late, or moved on and came back
// before the main thread looked (a short sound played out).
TEST_F(DebugHost, PlaybackSeesPolledValuesChangeWhereTheRecordingDid)
{
    const fs::path file = m_dir / "values.wfrr";
    std::vector<tSeenFrame> recorded;
    {
        tDebugHostProcess host({"record", file.string()}, m_dir);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(Connect(host.Port()));
        // The first value becomes 2 at frame 3; the second 4 at frame 6, then 5 at frame 8.
        std::atomic<uint32_t> live[2] = {0, 0};
        recorded = SeenValueRun(live, [&](int frame) {
            if (frame == 3)
                live[0] = 2;
            if (frame == 6)
                live[1] = 4;
            if (frame == 8)
                live[1] = 5;
        });
        PXDebugRemote_Shutdown();
        EXPECT_EQ(host.Wait(), 0);
    }
    ASSERT_EQ(recorded[3].first, 2u);
    ASSERT_EQ(recorded[6].second, 4u);
    ASSERT_EQ(recorded[8].second, 5u);

    struct tCase {
        const char* what;
        int lateMs;  // 0: both values are final from the start; -1: the second is back at 0
    };
    for (const tCase& c : {tCase{"the values moved before the run", 0}, tCase{"the values move late", 300},
                           tCase{"the second value moved on and came back before the run", -1}}) {
        SCOPED_TRACE(c.what);
        PXDebugRemote_Reset();
        tPXComm::CloseAllExcept(nullptr);
        tDebugHostProcess host({"play", file.string()}, m_dir);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(Connect(host.Port()));
        std::atomic<uint32_t> live[2] = {c.lateMs > 0 ? 0u : 2u, c.lateMs == 0 ? 5u : 0u};
        std::thread worker([&] {
            if (c.lateMs <= 0)
                return;
            PXThread_Sleep(uint32_t(c.lateMs));
            live[0] = 2;
            live[1] = 4;
            PXThread_Sleep(uint32_t(c.lateMs));
            live[1] = 5;
        });
        const std::vector<tSeenFrame> played = SeenValueRun(live, [](int) {});
        worker.join();
        for (size_t i = 0; i < recorded.size(); ++i)
            EXPECT_EQ(played[i], recorded[i]) << "frame " << i << ": saw " << played[i].first << ", "
                                              << played[i].second << ", clock " << played[i].time << " against "
                                              << recorded[i].first << ", " << recorded[i].second << ", "
                                              << recorded[i].time;
        tPXComm::CloseAllExcept(nullptr);
        EXPECT_EQ(host.Wait(), 0);
    }
}

TEST_F(DebugHost, AFileThatIsNoRecordingIsRefused)
{
    const fs::path file = m_dir / "bad.wfrr";
    const char version2[12] = {'W', 'F', 'R', 'R', 2};
    std::ofstream(file, std::ios::binary).write(version2, sizeof version2);
    tDebugHostProcess host({"play", file.string()}, m_dir);
    ASSERT_TRUE(host.Started());
    EXPECT_EQ(host.Wait(), 1);
}

}  // namespace

#endif
