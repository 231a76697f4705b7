#include "CoreGame/Code/CGStartup.h"

#include "CoreGame/Code/CGEntity.h"

namespace {

struct tStep {
    eCGStartupModule module;
    const char* name;
    tCGStartupFn build;
    tCGStartupFn cleanup;
};

// Fixed storage: steps are added before the engine heap is guaranteed to
// exist, so the table allocates nothing.
constexpr size_t kMaxSteps = 256;
tStep g_steps[kMaxSteps];
size_t g_stepCount = 0;
tCGStartupFn g_cleanups[kMaxSteps];
size_t g_cleanupCount = 0;
size_t g_builtCount = 0;
bool g_ran = false;

void BuildEntityList()
{
    CGEntity_GetList();
}

}  // namespace

bool CGStartup_AddStep(eCGStartupModule module, const char* name, tCGStartupFn build, tCGStartupFn cleanup)
{
    if (g_ran || g_stepCount == kMaxSteps || module < 0 || module >= CG_STARTUP_MODULE_COUNT || !build)
        return false;
    g_steps[g_stepCount++] = tStep{module, name, build, cleanup};
    return true;
}

bool CGStartup_Run()
{
    if (g_ran)
        return false;
    g_ran = true;
    for (int module = 0; module < CG_STARTUP_MODULE_COUNT; ++module) {
        for (size_t i = 0; i < g_stepCount; ++i) {
            const tStep& step = g_steps[i];
            if (step.module != module)
                continue;
            step.build();
            ++g_builtCount;
            // Registered right after its object is built, as the order rules ask.
            if (step.cleanup)
                g_cleanups[g_cleanupCount++] = step.cleanup;
        }
    }
    return true;
}

void CGStartup_RunCleanup()
{
    while (g_cleanupCount > 0) {
        tCGStartupFn cleanup = g_cleanups[--g_cleanupCount];
        cleanup();
    }
}

size_t CGStartup_BuiltCount()
{
    return g_builtCount;
}

void CGFramework_AddStartupSteps()
{
    // The entity list outlives every clean-up on purpose: entities still
    // alive at exit are left as they are, so it has no clean-up step.
    CGStartup_AddStep(CG_STARTUP_FRAMEWORK, "entity list", BuildEntityList, nullptr);
}

void CGStartup_ResetForTests()
{
    g_stepCount = 0;
    g_cleanupCount = 0;
    g_builtCount = 0;
    g_ran = false;
}
