#pragma once
// What the display settings need of the device beyond the mode list
// (PXScreen_EnumDisplayModes) and the switch (PXScreen_SetDisplayMode).

#include <cstdint>

// The highest anti-aliasing value the device in force takes (0 without one).
int32_t PXScreen_GetAntiAliasLimit();
// The windowed flag of the next display-mode switch.
void PXScreen_SetWindowed(bool windowed);
// The windowed flag of the settings in force.
bool PXScreen_GetWindowed();
