// The timer counts down by the frame step of the engine clock.

#include "Core/CoreStep.h"
#include "CoreGame/Code/CGEntity.h"
#include "Game/Components/TWTimerComponent.h"
#include "Game/Flow/TWGameFlow.h"

#include "PXSysServices.h"

#include <gtest/gtest.h>

namespace {

// Drives the engine clock by hand to show that a timer loses exactly the frame step. The test
// advances g_nowMs, lets TWGame_UpdateFrameRate measure the frame through TestClock, and subtracts
// CoreStep_GetDuration from the timer, in that order.
uint32_t g_nowMs = 0;
uint32_t TestClock()
{
    return g_nowMs;
}

TEST(TimerTest, CountsDownByTheFrameStep)
{
    PXSys_SetClockSource(TestClock, TestClock);
    g_nowMs = 5000;
    // This first update sets the starting time, so the next one measures 40 ms and not the jump to
    // 5000.
    TWGame_UpdateFrameRate();
    tCGEntity* owner = new tCGEntity(tCGHash("TIMED"));
    tTWTimerComponent* timer = new tTWTimerComponent(owner);
    owner->AddComponent(timer);
    EXPECT_EQ(timer->GetRemaining(), 0.0f);
    timer->Set(3.0f);
    for (int n = 1; n <= 50; ++n) {
        g_nowMs += 40;
        TWGame_UpdateFrameRate();
        timer->Subtract(CoreStep_GetDuration());
        EXPECT_NEAR(timer->GetRemaining(), 3.0f - 0.04f * float(n), 1e-4f) << n;
    }
    // A 200 ms frame counts as the slowest rate, 20 per second.
    const float before = timer->GetRemaining();
    g_nowMs += 200;
    TWGame_UpdateFrameRate();
    timer->Subtract(CoreStep_GetDuration());
    EXPECT_NEAR(before - timer->GetRemaining(), 0.05f, 1e-6f);
    for (int n = 0; n < 30; ++n) {
        g_nowMs += 40;
        TWGame_UpdateFrameRate();
        timer->Subtract(CoreStep_GetDuration());
    }
    // About 0.95 s remained, and thirty steps of 0.04 take 1.2.
    EXPECT_LT(timer->GetRemaining(), 0.0f) << "past zero the remainder goes negative";
    owner->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    PXSys_SetClockSource(nullptr, nullptr);
}

}  // namespace
