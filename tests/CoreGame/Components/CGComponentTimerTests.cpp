/*
 * Checks the timer component and the debug flag table. Timers are added with a limit, a callback
 * and a flag choosing which of the step's two times they add up; UpdateAll then moves the timers
 * of live entities. The debug test needs no fixture.
 */
#include "CoreGame/CoreGameTestUtil.h"

#include "CoreGame/Code/Components/CGComponentDebug.h"
#include "CoreGame/Code/Components/CGComponentTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The callback is a plain function taking only the owner, so it records its calls in a global.
std::vector<tCGEntity*> g_fired;
void Fired(tCGEntity* owner)
{
    g_fired.push_back(owner);
}

using CGComponentTimerTest = cgtest::FrameworkTest;

// Running timers add their chosen time each frame and fire once, with the
// owner, on reaching their limit; stopped timers and dead owners stand still.
TEST_F(CGComponentTimerTest, TimersAddTheirTimeAndFireOnceAtTheLimit)
{
    g_fired.clear();
    auto* e = new tCGEntity(tCGHash("TIMED"));
    auto* timers = e->GetOrCreateComponent<tCGComponentTimer>();
    const int first = timers->AddTimer(0.25f, &Fired, false);
    const int second = timers->AddTimer(10.0f, &Fired, true);
    // With a limit of 0 this timer would fire on the first frame if it were running.
    const int stopped = timers->AddTimer(0.0f, &Fired, false);
    timers->SetStopped(stopped, true);

    // Six frames give 6 x 0.1 = 0.6 for the first timer and 6 x 2.0 = 12 for the second.
    const tCGTimeStep step{0.1f, 2.0f};
    for (int i = 0; i < 6; ++i)
        CGComponentTimer_UpdateAll(&step);
    EXPECT_FLOAT_EQ(timers->GetTimer(first)->total, 0.6f);
    EXPECT_FLOAT_EQ(timers->GetTimer(second)->total, 12.0f);
    EXPECT_EQ(timers->GetTimer(stopped)->total, 0.0f);
    EXPECT_EQ(g_fired, (std::vector<tCGEntity*>{e, e}));  // the first at frame 3, the second at 5
    EXPECT_EQ(timers->GetStep().dt2, 2.0f);

    e->Kill();
    CGComponentTimer_UpdateAll(&step);
    EXPECT_FLOAT_EQ(timers->GetTimer(first)->total, 0.6f);
    EXPECT_EQ(timers->GetTimer(99), nullptr);
}

TEST(CGComponentDebug, SetEnabledCreatesOrOverwritesTheNamesEntry)
{
    const tCGHash name("DebugFlagTest");
    // IsEnabled gives 0 both for an unknown name and for one switched off; HasEntry tells them
    // apart.
    EXPECT_FALSE(CGComponentDebug_HasEntry(name));
    EXPECT_EQ(CGComponentDebug_IsEnabled(name), 0);
    CGComponentDebug_SetEnabled(name, 1);
    EXPECT_EQ(CGComponentDebug_IsEnabled(name), 1);
    CGComponentDebug_SetEnabled(name, 0);
    EXPECT_TRUE(CGComponentDebug_HasEntry(name));
    EXPECT_EQ(CGComponentDebug_IsEnabled(name), 0);
}

}  // namespace
