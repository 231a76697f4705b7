#include "CoreGame/Code/CGStartup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_order;

#define STEP(tag)                                                                                  \
    [] { g_order += "+" tag; }, [] { g_order += "-" tag; }

}  // namespace

TEST(CGStartup, ModulesBuildInTheirFixedOrderWhateverOrderTheyRegister)
{
    CGStartup_ResetForTests();
    g_order.clear();
    // Added in an order a linker might produce.
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_TREE_RUNTIME, "wind", STEP("tree")));
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_FRAMEWORK, "entity list", STEP("fw1")));
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_ENGINE, "callback lists", STEP("eng")));
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_FRAMEWORK, "debug record", STEP("fw2")));
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_GAME, "states", [] { g_order += "+game"; }, nullptr));
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_SHARED_COURSE, "operators", STEP("sh")));
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_GOLF_CORE, "collision", STEP("core")));
    EXPECT_FALSE(CGStartup_AddStep(CG_STARTUP_MODULE_COUNT, "bad", STEP("bad")));
    EXPECT_FALSE(CGStartup_AddStep(CG_STARTUP_GAME, "no build", nullptr, nullptr));

    ASSERT_TRUE(CGStartup_Run());
    EXPECT_EQ(g_order, "+game+eng+core+sh+fw1+fw2+tree");
    EXPECT_EQ(CGStartup_BuiltCount(), 7u);
    EXPECT_FALSE(CGStartup_Run());
    EXPECT_FALSE(CGStartup_AddStep(CG_STARTUP_GAME, "late", STEP("late")));

    g_order.clear();
    CGStartup_RunCleanup();
    EXPECT_EQ(g_order, "-tree-fw2-fw1-sh-core-eng");
    g_order.clear();
    CGStartup_RunCleanup();
    EXPECT_EQ(g_order, "");
    CGStartup_ResetForTests();
}

TEST(CGStartup, FrameworkStepsRun)
{
    CGStartup_ResetForTests();
    CGFramework_AddStartupSteps();
    EXPECT_TRUE(CGStartup_Run());
    EXPECT_GE(CGStartup_BuiltCount(), 1u);
    CGStartup_RunCleanup();
    CGStartup_ResetForTests();
}
