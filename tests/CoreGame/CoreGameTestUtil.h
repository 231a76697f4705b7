#pragma once
// Helpers shared by the framework's tests: a clock the test drives, and a
// fixture that leaves the global entity list empty after each test.

#include "CoreGame/Code/CGClock.h"
#include "CoreGame/Code/CGEntity.h"

#include <gtest/gtest.h>

namespace cgtest {

inline uint64_t g_nowUs = 0;
inline int g_clockReads = 0;

inline uint64_t DrivenClock()
{
    ++g_clockReads;
    return g_nowUs;
}

inline void KillAndDeleteAll()
{
    for (tCGEntity* e : CGEntity_GetList())
        e->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
}

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nowUs = 1000000;
        g_clockReads = 0;
        CGClock_SetSource(DrivenClock);
    }
    void TearDown() override
    {
        // References left by a test would keep entities alive forever.
        for (tCGEntity* e : CGEntity_GetList())
            while (e->GetRefCount() > 0)
                e->DropRef();
        KillAndDeleteAll();
        EXPECT_TRUE(CGEntity_GetList().empty());
        CGClock_SetSource(nullptr);
    }
};

}  // namespace cgtest
