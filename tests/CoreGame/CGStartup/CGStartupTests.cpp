/*
 * Checks that startup steps added out of order are built in a fixed order of modules and cleaned
 * up in reverse. Steps leave their marks in globals: a tag in g_order, or the count of steps built
 * so far. The registry is global as well and accepts a single run, so each test resets it at both
 * ends.
 */
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGStartup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_order;

// Expands to two arguments, the build and the clean-up. The tag is joined to its sign at compile
// time and must therefore be a string literal.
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
    // A step may do without a clean-up; this one adds "+game" to the build order and nothing to
    // the clean-up order.
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_GAME, "states", [] { g_order += "+game"; }, nullptr));
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_SHARED_COURSE, "operators", STEP("sh")));
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_GOLF_CORE, "collision", STEP("core")));
    // The module count is one past the last module and is refused, as is a step without a build
    // function. Neither appears in the order or in the count of 7.
    EXPECT_FALSE(CGStartup_AddStep(CG_STARTUP_MODULE_COUNT, "bad", STEP("bad")));
    EXPECT_FALSE(CGStartup_AddStep(CG_STARTUP_GAME, "no build", nullptr, nullptr));

    ASSERT_TRUE(CGStartup_Run());
    // Within one module the order of adding holds: fw1 was added before fw2 and is built first.
    EXPECT_EQ(g_order, "+game+eng+core+sh+fw1+fw2+tree");
    EXPECT_EQ(CGStartup_BuiltCount(), 7u);
    // Once run, the registry accepts neither a second run nor a new step until it is reset.
    EXPECT_FALSE(CGStartup_Run());
    EXPECT_FALSE(CGStartup_AddStep(CG_STARTUP_GAME, "late", STEP("late")));

    g_order.clear();
    CGStartup_RunCleanup();
    EXPECT_EQ(g_order, "-tree-fw2-fw1-sh-core-eng");
    g_order.clear();
    // The first clean-up used up the steps, so a repeat calls none of them again.
    CGStartup_RunCleanup();
    EXPECT_EQ(g_order, "");
    CGStartup_ResetForTests();
}

// The framework's steps run in the framework's slot, after the shared course
// layer and before the tree runtime, and keep the entities that earlier
// modules' steps made. The list outlives the clean-ups.
namespace {
size_t g_builtBeforeFramework = 0;
size_t g_builtAfterFramework = 0;
}  // namespace

TEST(CGStartup, FrameworkStepsRunInTheirSlotAndKeepEarlierEntities)
{
    CGStartup_ResetForTests();
    ASSERT_TRUE(CGStartup_AddStep(CG_STARTUP_GAME, "session", [] { new tCGEntity(tCGHash("EARLY")); }, nullptr));
    ASSERT_TRUE(CGStartup_AddStep(
        CG_STARTUP_SHARED_COURSE, "before", [] { g_builtBeforeFramework = CGStartup_BuiltCount(); }, nullptr));
    CGFramework_AddStartupSteps();
    ASSERT_TRUE(CGStartup_AddStep(
        CG_STARTUP_TREE_RUNTIME, "after", [] { g_builtAfterFramework = CGStartup_BuiltCount(); }, nullptr));
    ASSERT_TRUE(CGStartup_Run());
    // Even with no framework step between them, the two counts differ by 1, so 2 is the smallest
    // difference that shows one ran.
    EXPECT_GE(g_builtAfterFramework, g_builtBeforeFramework + 2) << "no framework step ran in its slot";

    tCGEntity* early = CGEntity_Find(tCGHash("EARLY"));
    ASSERT_NE(early, nullptr);
    CGStartup_RunCleanup();
    EXPECT_EQ(CGEntity_Find(tCGHash("EARLY")), early);
    // The clean-up leaves the entity alive, so the test has to kill and delete it itself or later
    // tests would find it in the list.
    early->Kill();
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100));
    EXPECT_TRUE(CGEntity_GetList().empty());
    CGStartup_ResetForTests();
}
