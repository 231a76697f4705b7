#pragma once
// The framework's debug-drawing switches: one byte per hashed name. Debug
// drawing shows an item only while the byte of the item's name is set.

#include "CoreGame/Code/CGHash.h"

#include <cstdint>

// Sets the entry of that name, creating it when missing.
void CGComponentDebug_SetEnabled(tCGHash name, uint8_t enabled);
// 0 for a name without an entry.
uint8_t CGComponentDebug_IsEnabled(tCGHash name);
// Whether the name has an entry at all.
bool CGComponentDebug_HasEntry(tCGHash name);
