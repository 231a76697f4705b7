#pragma once
// The engine's developer menu: a root page of asset, memory and sound tools
// plus the pages other modules add (the entity framework adds "Entity
// Debug"), each page a modal tPXAssetDebugList. The menu library opens the
// root page (PXAssetDebug_BeginMenu, PXAssetDebug_RunMenu,
// PXAssetDebug_EndMenu). Main thread only.

#include "PXAsset.h"
#include "PXAssetDebugList.h"

#include <cstdint>
#include <string>
#include <vector>

class tPXAssetGroup;
class tPXBitmap;

constexpr int kPXAssetDebug_MaxEntries = 8;

// Start-up and shutdown of the menu's own assets.
void PXAssetDebug_Init();
void PXAssetDebug_Shutdown();

// Appends a root entry; a ninth and later one is dropped without notice.
void PXAssetDebug_AddMenuEntry(tPXAssetDebugList::tPreview preview, tPXAssetDebugList::tAction action,
                               void* userData, tPXBitmap* icon, const char* label);
int PXAssetDebug_GetEntryCount();
// Empties the table of added entries (tests).
void PXAssetDebug_ClearEntries();

// Shows the root page until it closes; nothing when it is already open.
void PXAssetDebug_RunMenu();
void PXAssetDebug_BeginMenu();
void PXAssetDebug_EndMenu();
bool PXAssetDebug_IsMenuOpen();

// The pages, also reached from the root page.
int PXAssetDebug_ShowGroup(tPXAssetGroup* group);
int PXAssetDebug_ShowAsset(tPXAsset* asset);
// The asset's own size and its chunks'.
uint32_t PXAssetDebug_AssetSize(tPXAsset* asset);
// The reference lines of the asset and chunk panels: the source an asset or
// chunk was made from, the next made from the same source and the first
// made from it, each where there is one.
std::vector<std::string> PXAssetDebug_ReferenceLines(tPXAsset* asset);
std::vector<std::string> PXAssetDebug_ChunkReferenceLines(tPXAsset::tChunk* chunk);
