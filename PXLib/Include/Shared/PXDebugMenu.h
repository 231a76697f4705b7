#pragma once
// The engine's debug-menu table: the pages other modules add to the first
// page of the developer menu (the entity framework adds "Entity Debug"). At
// most eight, kept in registration order. Main thread only.

class tPXAsset;

// A page's action; its result is the page's debug-list result.
using tPXDebugMenuAction = int (*)();

constexpr int kPXDebugMenu_MaxEntries = 8;
constexpr int kPXDebugMenu_LabelSize = 64;

struct tPXDebugMenuEntry {
    int preview = 0;  // preview slot; every caller passes 0
    tPXDebugMenuAction action = nullptr;
    int value = 0;
    tPXAsset* asset = nullptr;         // icon, or null
    char label[kPXDebugMenu_LabelSize] = {};  // a copy, cut to fit
};

// Appends an entry; a ninth and later one is dropped without notice.
void PXDebugMenu_Register(int preview, tPXDebugMenuAction action, int value, tPXAsset* asset, const char* label);
int PXDebugMenu_GetCount();
// Null outside 0 .. count - 1.
const tPXDebugMenuEntry* PXDebugMenu_GetEntry(int index);
// Empties the table (tests).
void PXDebugMenu_Clear();
