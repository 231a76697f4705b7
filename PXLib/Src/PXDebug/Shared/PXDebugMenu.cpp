/*
 * Keeps a fixed table of menu entries, filled in order of registration and read back by index
 * below the count. A full table drops further registrations without notice, an index out of range
 * gives null, and clearing also resets the stored entries.
 */
#include "PXDebugMenu.h"

#include <cstdio>

namespace {
tPXDebugMenuEntry g_entries[kPXDebugMenu_MaxEntries];
int g_menuCount = 0;
} // namespace

void PXDebugMenu_Register(int preview, tPXDebugMenuAction action, int value, tPXAsset* asset, const char* label)
{
    if (g_menuCount >= kPXDebugMenu_MaxEntries)
        return;
    tPXDebugMenuEntry& e = g_entries[g_menuCount++];
    e.preview = preview;
    e.action = action;
    e.value = value;
    e.asset = asset;
    std::snprintf(e.label, sizeof e.label, "%s", label ? label : "");
}

int PXDebugMenu_GetCount()
{
    return g_menuCount;
}

const tPXDebugMenuEntry* PXDebugMenu_GetEntry(int index)
{
    return index >= 0 && index < g_menuCount ? &g_entries[index] : nullptr;
}

void PXDebugMenu_Clear()
{
    for (tPXDebugMenuEntry& e : g_entries)
        e = tPXDebugMenuEntry();
    g_menuCount = 0;
}
