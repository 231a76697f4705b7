#pragma once
// The engine's start-up and shutdown: the stand-alone platform start, and
// every engine service from the window and the 3D device up to fonts,
// models, animation, world nodes and sound, brought up and down in their
// fixed order. It sits above every other engine module.

#include <cstdint>

#include "Platform/Window/PlatWindow.h"

// Platform start for a stand-alone run: affinity, product guard, user
// folders, engine start-up, window title, save worker.
void PXSys_StartPlatform(void* instance);
// Engine start-up in its fixed order; false when the window and device
// could not be made at all (the null device still counts as made).
bool PXSys_Startup(void* instance);
// Engine shutdown; returns 0.
int32_t PXSys_Shutdown();

// Which platform steps ran (start-up diagnostics and tests).
bool PXSys_PlatformStarted();

// The game's window; null before it is made and when running headless.
plat::Window* PXSys_GetWindow();
void PXSys_SetTitle(const char* text);
