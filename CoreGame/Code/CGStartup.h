#pragma once
// Start-up globals: module-level objects that need code to be built are built
// by steps that run in a fixed module order, whatever order the linker puts
// the modules in. Each library adds its steps (a build function and an
// optional clean-up) from one registration function; the shell calls every
// library's registration function, then CGStartup_Run, before the game
// starts. Within a module, steps run in the order they were added. Clean-ups
// run newest first at CGStartup_RunCleanup, which the process calls after its
// exit callbacks.
//
// Values that need no code (named ids, CGHash_Null, the angle constants) are
// compile-time constants and take no step. Steps still to be added as their
// modules land, by module:
//   Game: golfer and swing states, game states, settings and menu records,
//     controller slots (16 x 172 bytes), the save system, screen records.
//   Engine: callback-list chain (already constant-initialised), the main
//     thread's id, the PC layer's activation and exit callbacks, processor
//     detection, the named locks "tFileSystem Mutex", "tAsyncJob Mutex",
//     "tAsynJob Event", "AssetMutex", "AssetSafeReleaseMutex", "DebugMutex",
//     "HANDLEOGGMUTEX", "CMBLock", the file layer's 16 records, the asset type
//     records and chunk-type records, the root group "//", the text tables,
//     the default text style, the menu library's data types, sound records.
//   Golf core: collision objects, surface and ball records.
//   Shared course: shader-generator hooks, condition operators, loft records.
//   Framework: the entity list (below), the entity debug page's record.
//   Tree runtime: containers, branch records, its random generator.

#include <cstddef>

enum eCGStartupModule {
    CG_STARTUP_GAME,
    CG_STARTUP_ENGINE,
    CG_STARTUP_GOLF_CORE,
    CG_STARTUP_SHARED_COURSE,
    CG_STARTUP_FRAMEWORK,
    CG_STARTUP_TREE_RUNTIME,
    CG_STARTUP_MODULE_COUNT
};

using tCGStartupFn = void (*)();

// Adds a step; false when the table is full, the module is unknown, or the
// steps have already run.
bool CGStartup_AddStep(eCGStartupModule module, const char* name, tCGStartupFn build, tCGStartupFn cleanup);

// Builds every step in module order, once. False when already run.
bool CGStartup_Run();

// Runs the registered clean-ups newest first, once each.
void CGStartup_RunCleanup();

// Number of steps built so far (start-up diagnostics and tests).
size_t CGStartup_BuiltCount();

// The framework's own steps.
void CGFramework_AddStartupSteps();

// Forgets every step and the run state, for tests only.
void CGStartup_ResetForTests();
