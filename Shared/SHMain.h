#pragma once
// The shared layer's start-up and its part of every frame: the framework's
// per-frame passes over the component families, then the frame's drawing in
// a fixed order: the sun's shadow maps, the water reflection, the world (with
// bloom when there is one) and its 2D overlay, the HUD.

#include "CoreGame/Code/Components/CGComponentTimer.h"

#include <cstdint>

// Once, before the text tables and the save system: render passes, model
// feature mask, shadow mode 3, the main sort bins, the game's shaders, the
// model level-of-detail scale, the entity debug page and the script state
// with "AppVersion".
void SH_Startup();
// Once a frame after the input update: timers, control ticks, dead entities
// (4 ms), render and light transforms.
void SH_UpdateFrame(const tCGTimeStep* step, uint8_t paused);
// Once a frame after SH_UpdateFrame unless world drawing is off for the
// frame. Without a camera or a course the frame is a clear and the HUD pass.
void SH_RenderFrame();
// The frame's two hidden passes; SH_RenderFrame runs them.
void SH_RenderSunShadows();
void SH_RenderWaterReflection();

// Written once a frame by the course: some water of the course is in view.
void SH_SetWaterVisible(uint8_t visible);
uint8_t SH_GetWaterVisible();
// The water animation vector: grows by dt x (0.32, 0.2, 0.16, 0.1) in every
// frame that has a camera, never reset.
const float* SH_GetWaterAnimation();
// The frame time in seconds of the last SH_UpdateFrame.
float SH_GetFrameDt();
