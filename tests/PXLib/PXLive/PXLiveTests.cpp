// The online service without a service: four local players with fixed
// answers, sign-in and sign-out records, profiles released with their
// player.
#include "MSSys.h"
#include "PXEngine.h"
#include "PCLive.h"
#include "PXSysServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Pins the bounds of GetGamer: indices 0 to 3 give a player, while -1, 4 and 1000 give null, so a
// caller has to check the result before using it. PCLive_Get must return the same object each
// time.
TEST(PCLive, FourLocalPlayersWithFixedAnswers)
{
    tPCLive* live = PCLive_Get();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(PCLive_Get(), live);
    for (int32_t i : {-1, 4, 1000})
        EXPECT_EQ(live->GetGamer(i), nullptr) << i;
    for (int32_t i = 0; i < 4; ++i) {
        auto* g = static_cast<tPCGamer*>(live->GetGamer(i));
        ASSERT_NE(g, nullptr) << i;
        EXPECT_EQ(g->GetIndex(), i);
        EXPECT_STREQ(g->GetName(), "");
        EXPECT_EQ(g->GetId(), 0);
        // The answer depends on the argument, not on the signedIn field: 0 and 2 say yes although
        // signedIn is still 0, and 1 says no.
        EXPECT_FALSE(g->IsSignedIn(1)) << i;
        EXPECT_TRUE(g->IsSignedIn(0)) << i;
        EXPECT_TRUE(g->IsSignedIn(2)) << i;
        EXPECT_EQ(g->signedIn, 0) << i;  // signed out at start
        EXPECT_EQ(g->profile, nullptr);
    }
    EXPECT_FALSE(live->IsConnected());
    EXPECT_EQ(live->JoinSession(3), 0);
    EXPECT_EQ(PXLeaderboard_Create(1, 10), nullptr);
}

uint32_t g_ms = 0;
uint32_t FakeMs() { return g_ms; }

TEST(PCLive, SignInAndOutSetTheirFields)
{
    PXSys_SetClockSource(&FakeMs, &FakeMs);
    PXSys_ResetClock();
    // The clock is reset while the fake reads 0 and only then moved to 4321, so SignIn has a
    // non-zero time to record.
    g_ms = 4321;
    tPCGamer g(2);
    // A non-zero start value makes it visible that SignIn clears this byte.
    g.bytes[1] = 7;
    g.SignIn();
    EXPECT_EQ(g.signedIn, 1);
    EXPECT_EQ(g.bytes[1], 0);
    EXPECT_EQ(g.signedInAgain, 1);
    EXPECT_EQ(g.signInTime, int32_t(PXSys_GetTime()));
    EXPECT_NE(g.signInTime, 0);
    EXPECT_FALSE(g.IsSignedIn(1));  // still never online
    g.SignOut();
    EXPECT_EQ(g.signedIn, 0);
    EXPECT_EQ(g.signedInAgain, 0);
    EXPECT_EQ(g.signInTime, 0);
    g.SetContext(9, 5);
    EXPECT_EQ(g.context, 9);
    // Takes the fake clock out again so that later tests in the same process don't run on the
    // frozen g_ms.
    PXSys_SetClockSource(nullptr, nullptr);
    PXSys_ResetClock();
}

// Counts how often the profile is closed. The counter belongs to the test and must outlive the
// profile.
class CountedProfile : public tPXGamerProfile {
public:
    explicit CountedProfile(int* closed) : m_closed(closed) {}

protected:
    void Close() override { ++*m_closed; }

private:
    int* m_closed;
};

TEST(PCLive, ProfileIsReleasedWithItsPlayer)
{
    int closed = 0;
    {
        tPCGamer g(0);
        g.profile = new CountedProfile(&closed);
        g.profile->AddRef();  // a second holder
        // Drops only the player's own reference and nulls the pointer, which makes the second call
        // harmless. The other holder keeps the profile open, so closed stays 0.
        g.ReleaseProfile();
        EXPECT_EQ(g.profile, nullptr);
        g.ReleaseProfile();  // nothing left to release
        EXPECT_EQ(closed, 0);
    }
    {
        tPCGamer g(1);
        g.profile = new CountedProfile(&closed);
    }
    // With a single reference, the player's destructor is what closes the profile, so the count is
    // read after the scope ends.
    EXPECT_EQ(closed, 1);
}

// The engine start-up runs in a child: it sets up process-wide services.
TEST(PXLiveStart, EngineStartUpRunsTheHookOnce)
{
    // The threadsafe style starts the test binary afresh for the child instead of continuing from
    // a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's memory is lost when it exits, so the hook count travels back as text on stderr,
    // which the last argument matches.
    EXPECT_EXIT(
        {
            const int32_t before = PXLive_GetStartCount();
            PXSys_Startup(nullptr);
            const int32_t calls = PXLive_GetStartCount() - before;
            PXSys_Shutdown();
            std::fprintf(stderr, "hook calls=%d\n", calls);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "hook calls=1\n");
}

}  // namespace
