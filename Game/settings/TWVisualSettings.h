#pragma once
// The display modes the visuals screen lists, steps through and applies. A
// mode applied also sets the shape of the 2D layout, the menu camera's field
// of view and the game cursors' bounds for the new screen.

#include "PXScreen.h"

#include <cstdint>

// The nine listed sizes: 640x480, 800x600, 1024x768, 1152x864, 1280x1024,
// 1280x720, 1600x900, 1600x1200, 1920x1200.
constexpr int32_t kTWVisualModeCount = 9;
// The adapter's list is read up to this many modes.
constexpr int32_t kTWVisualMaxAdapterModes = 2048;

// False for an index outside 0-8.
bool TWVisual_GetModeSize(int32_t index, int32_t* width, int32_t* height);
// The listed index of the size; 9 when it is not listed.
int32_t TWVisual_GetModeIndex(int32_t width, int32_t height);
// The index is listed and the adapter has that size within the device's
// anti-aliasing limit.
bool TWVisual_IsModeAvailable(int32_t index);
// From an index outside 0-8 the search starts at 0 going up; else it steps
// one way until an available mode is found (stored, true) or the list ends
// (index kept, false).
bool TWVisual_StepMode(int32_t* index, bool up);
// The listed size (the screen's size for an index outside 0-8), applied.
bool TWVisual_SetModeByIndex(int32_t index, bool fullScreen);
bool TWVisual_ApplyMode(int32_t width, int32_t height, bool fullScreen);
// Tests script the adapter: its mode list and the outcome of a switch (null
// goes back to the screen's own).
void TWVisual_SetAdapterHooks(int32_t (*enumModes)(tPXDisplayMode* out, int32_t count),
                              bool (*apply)(int32_t width, int32_t height, bool fullScreen));

// Of `modes`, the mode of this size with the highest anti-aliasing value not
// above `antiAliasLimit` (the first on ties); without one, while `windowed`,
// `fallback` with the size replaced. False when neither applies.
bool TWVisual_ChooseMode(const tPXDisplayMode* modes, int32_t count, int32_t antiAliasLimit, int32_t width,
                         int32_t height, bool windowed, const tPXDisplayMode& fallback, tPXDisplayMode* out);

// The shape the last applied mode gave the 2D layout, in virtual units
// centred on 0: 1280 x 720 on a screen wider than 1.6, else 1280 x 960.
void TWVisual_GetLayoutSize(int32_t* width, int32_t* height);
// The menu camera's field of view for a screen of aspect `aspect`.
float TWVisual_MenuFov(float aspect);
// The settings that follow the screen's shape: layout, menu camera and
// cursor bounds (ApplyMode ends with it).
void TWVisual_FitToScreen(int32_t screenWidth, int32_t screenHeight);
