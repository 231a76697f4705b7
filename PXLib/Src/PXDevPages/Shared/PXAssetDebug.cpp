/*
 * Builds and runs the developer menu: nested list pages for asset groups, assets, chunks and
 * variables, plus memory and sound tools. An item pairs a preview, which draws a panel for the
 * item's userData, with an action, which changes something or runs a deeper page.
 * PXAssetDebug_Init loads the icons and registers the menu with the sound and menu libraries;
 * PXAssetDebug_Shutdown undoes that. A session calls BeginMenu, RunMenu and EndMenu in that order,
 * so that the claim, fade, bindings and clear settings come back afterwards. The pages share
 * g_debugMenu, which also names the variable block being browsed.
 */
#include "PXAssetDebug.h"
#include "PXVars.h"

#include "PX2D.h"
#include "MenuLib/MLMenu.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXDebug.h"
#include "PXFont.h"
#include "PXMaterialDebug.h"
#include "PXInput.h"
#include "PXModelDebug.h"
#include "PXScreen.h"
#include "PXSnd.h"
#include "PXThread.h"
#include "VRMem.h"
#include "VRMemHeapMap.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kDebugMenuClearColour = 0x00000060u;
constexpr uint32_t kDebugMenuClearFlags = 15u;
constexpr int kDebugMenuLabelSize = 64;

// An extra root entry, as given to PXAssetDebug_AddMenuEntry. The label is stored in the entry
// itself, but userData and icon are plain pointers that are never freed here, so their owner must
// keep them valid until the entries are cleared.
struct tDebugMenuEntry {
    tPXAssetDebugList::tPreview preview = nullptr;
    tPXAssetDebugList::tAction action = nullptr;
    void* userData = nullptr;
    tPXBitmap* icon = nullptr;
    char label[kDebugMenuLabelSize] = {};
};

// One instance serves the whole menu and has no lock, so it suits one thread at a time. The saved
// claim and fade have a single slot each, so BeginMenu and EndMenu pairs must not nest.
struct tDebugMenuState {
    tDebugMenuEntry entries[kPXAssetDebug_MaxEntries];
    int entryCount = 0;
    bool open = false;
    tPXAssetGroup* engineGroup = nullptr;  // "//Orvane": nothing in it is released from the menu
    tPXAssetGroup* menuRoot = nullptr;     // noted by BeginMenu
    // Set only while ShowVariablesAction runs. The variable helpers take just an entry and find
    // its value through this pointer, so outside that page they see null and fall back to empty
    // results.
    tPXVars* vars = nullptr;               // the variable block being browsed
    tPXAsset* varsOwner = nullptr;         // and its asset
    int32_t savedClaim = 0;                // the thread's memory claim at BeginMenu
    bool claimSaved = false;
    uint8_t savedFade = 0;                 // the screen's fade at BeginMenu
    bool fadeSaved = false;
    tPXAssetGroup* iconGroup = nullptr;    // "//Orvane/DebugAsset": the pages' icons
    tPXAssetBlock* iconBlock = nullptr;    // the icons read from "Orvane/DebugAsset"
    tPXBitmap* groupIcon = nullptr;        // held from Init to Shutdown
};
tDebugMenuState g_debugMenu;

// The calling thread's memory claim: the heap its claims use when their
// flags name none. The memory tools claim from heap 0.
int32_t DebugThreadClaim()
{
    return PXThread_GetData()->heapNumber;
}

// Changes the thread's own data, so it affects later claims of this thread as well. A caller
// either restores the old value itself, as MemoryBreakdownAction does, or leaves that to
// PXAssetDebug_EndMenu.
void SetDebugThreadClaim(int32_t claim)
{
    PXThread_GetData()->heapNumber = claim;
}

// Draws the text centred in the title-safe area and ends the frame, so that
// it shows while the following work runs.
void ShowDebugWait(const char* text)
{
    tPX2DRect safe;
    PX2D_GetSafeArea(&safe);
    tPXTextStyle style;
    const float w = PXFont_GetTextWidth(&style, text, nullptr);
    const float h = PXFont_GetLineHeight(&style, true);
    // Centres by taking the free space on both sides and halving it. With a safe area from x 32 to
    // 608 and a text 100 wide, x is (32 + 608 - 100) * 0.5 = 270.
    PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, text, (safe.x0 + safe.x1 - w) * 0.5f, (safe.y0 + safe.y1 - h) * 0.5f,
                    nullptr, 1.0f, 1.0f);
    PX2D_Flush();
    PXScreen_EndFrame();
}

int RunDebugPage(tPXAssetDebugList& list)
{
    return list.Run();
}

// Climbs from the asset's group through its parents, so an asset in a sub-group at any depth
// counts too. The answer is false for a null asset, an asset without a group, or when "//Orvane"
// does not exist.
bool InEngineGroup(tPXAsset* asset)
{
    tPXAssetGroup* engine = PXAssetPool_FindGroup("//Orvane");
    for (tPXAssetGroup* g = asset ? asset->GetGroup() : nullptr; g && engine; g = g->GetParent())
        if (g == engine)
            return true;
    return false;
}

// ---- previews ------------------------------------------------------------------

float DebugPanelLine(float y, const char* text)
{
    const tPX2DRect area = PX2D_GetViewport();
    tPXTextStyle style;
    PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, text, area.x0, y, nullptr, 1.0f, 1.0f);
    return y + PXFont_GetLineHeight(&style, true);
}

// Draws on the bottom line of the viewport, one line height above its lower edge, whatever the
// panel drew above. A null group draws nothing, which lets callers pass an asset's group
// unchecked.
void GroupStatusLine(tPXAssetGroup* group)
{
    if (!group)
        return;
    char path[256] = {};
    group->GetPath(path, sizeof path, nullptr);
    char total[32];
    // The first size text is copied out before PXAssetDebug_FormatSize is called again below, so
    // the line stays right even if both calls hand back the same buffer.
    std::snprintf(total, sizeof total, "%s", PXAssetDebug_FormatSize(int32_t(group->GetTotalSize(false))));
    char line[384];
    std::snprintf(line, sizeof line, "%s \tTotal:%s \tAssets:%s", path, total,
                  PXAssetDebug_FormatSize(int32_t(group->GetAssetsSize(false))));
    const tPX2DRect area = PX2D_GetViewport();
    tPXTextStyle style;
    DebugPanelLine(area.y1 - PXFont_GetLineHeight(&style, true), line);
}

// The icon of that name in the debug-asset group, or null. The pages keep
// only the pointer: the icon file's block holds the reference.
tPXBitmap* DebugIcon(const char* name)
{
    if (!g_debugMenu.iconGroup || !name)
        return nullptr;
    tPXIndex index;
    index.Set(name);
    tPXAsset* icon = g_debugMenu.iconGroup->FindAsset(index, kPXBitmap_Code);
    if (icon)
        icon->DropRef();
    return static_cast<tPXBitmap*>(icon);
}

// "//group/path/" followed by the asset's name.
std::string DebugAssetPath(const tPXAsset* asset)
{
    char path[256] = {};
    if (tPXAssetGroup* group = const_cast<tPXAsset*>(asset)->GetGroup())
        group->GetPath(path, sizeof path, nullptr);
    return std::string(path) + asset->GetName();
}

// Works from the top down: the fixed lines, then the reference lines, then the asset's own dump
// from the y reached so far. The group's status line is pinned to the bottom.
void AssetPanel(void* user)
{
    auto* asset = static_cast<tPXAsset*>(user);
    const tPX2DRect area = PX2D_GetViewport();
    float y = area.y0;
    char line[160];
    std::snprintf(line, sizeof line, "Name:\t%s", asset->GetName());
    y = DebugPanelLine(y, line);
    std::snprintf(line, sizeof line, "Asset Type:\t%s", asset->GetType()->m_name ? asset->GetType()->m_name : "");
    y = DebugPanelLine(y, line);
    std::snprintf(line, sizeof line, "Num Ref:\t%d", asset->GetRefCount());
    y = DebugPanelLine(y, line);
    std::snprintf(line, sizeof line, "Flags:\t\t%x", asset->GetFlags());
    y = DebugPanelLine(y, line);
    for (const std::string& text : PXAssetDebug_ReferenceLines(asset))
        y = DebugPanelLine(y, text.c_str());
    // The queued text is flushed before the asset draws its own part, so the two do not mix in one
    // batch.
    PX2D_Flush();
    asset->DebugDump(int32_t(area.x0), int32_t(y));
    GroupStatusLine(asset->GetGroup());
}

// A chunk: its type and flags, its own drawing, and the owning asset's path
// and size at the bottom.
void ChunkPanel(void* user)
{
    auto* chunk = static_cast<tPXAsset::tChunk*>(user);
    const tPX2DRect area = PX2D_GetViewport();
    float y = area.y0;
    char line[384];
    tPXAsset::tChunk::tType* type = chunk->GetType();
    std::snprintf(line, sizeof line, "Chunk Type\t%s", type && type->m_name ? type->m_name : "");
    y = DebugPanelLine(y, line);
    std::snprintf(line, sizeof line, "Flags\t\t%x", unsigned(chunk->m_flags));
    y = DebugPanelLine(y, line);
    PX2D_Flush();
    tPXModelDebugAt at{area.x0, y};
    chunk->DebugDraw(&at);
    tPXAsset* asset = chunk->m_owner;
    if (!asset)
        return;
    char path[256] = {};
    if (asset->GetGroup())
        asset->GetGroup()->GetPath(path, sizeof path, nullptr);
    // The size is clamped before the cast, because a value above INT32_MAX would turn negative as
    // an int32_t.
    std::snprintf(line, sizeof line, "%s%s \tSize:%s", path, asset->GetName(),
                  PXAssetDebug_FormatSize(int32_t(std::min<uint64_t>(PXAssetDebug_AssetSize(asset), INT32_MAX))));
    tPXTextStyle style;
    const float height = PXFont_GetLineHeight(&style, true);
    // The reference lines stand above the bottom line: the chunk's own
    // drawing takes the space below the flags.
    const std::vector<std::string> references = PXAssetDebug_ChunkReferenceLines(chunk);
    // Leaves room for every reference line plus the size line. With a bottom edge of 448, a line
    // height of 16 and two references, the block starts at 448 - 48 = 400, the references stand at
    // 400 and 416, and the size line at 432.
    float at_y = area.y1 - height * float(references.size() + 1);
    for (const std::string& text : references)
        at_y = DebugPanelLine(at_y, text.c_str());
    DebugPanelLine(area.y1 - height, line);
}

void GroupPanel(void* user)
{
    GroupStatusLine(static_cast<tPXAssetGroup*>(user));
}

// ---- asset page ----------------------------------------------------------------

int ReleaseAssetAction(void* user)
{
    auto* asset = static_cast<tPXAsset*>(user);
    asset->AddRef();
    return asset->Release() ? tPXAssetDebugList::kActionChanged : tPXAssetDebugList::kActionStay;
}

// A true result from DropRef is reported as kActionChanged, so that the list can tell it from a
// count that merely went down.
int DecrementAssetAction(void* user)
{
    auto* asset = static_cast<tPXAsset*>(user);
    return asset->DropRef() ? tPXAssetDebugList::kActionChanged : tPXAssetDebugList::kActionStay;
}

// The menu keeps no record of this reference. It outlives the page and the session until
// DecrementAssetAction or other code drops it.
int IncrementAssetAction(void* user)
{
    static_cast<tPXAsset*>(user)->AddRef();
    return tPXAssetDebugList::kActionStay;
}

// The inner page's result is returned as this action's code, so the way the inner page ended
// decides what the outer list does next. ShowGroupAction passes its result up in the same way.
int ShowAssetAction(void* user)
{
    return PXAssetDebug_ShowAsset(static_cast<tPXAsset*>(user));
}

int ShowGroupAction(void* user)
{
    return PXAssetDebug_ShowGroup(static_cast<tPXAssetGroup*>(user));
}

// ---- root entries --------------------------------------------------------------

int DisplayAssetsAction(void*)
{
    ShowDebugWait("Please wait, calculating sizes...");
    tPXAssetGroup* root = PXAssetPool_GetRoot();
    root->GetTotalSize(true);
    while (PXAssetDebug_ShowGroup(root) != tPXAssetDebugList::kResultBack) {
    }
    return tPXAssetDebugList::kActionBack;
}

int MemoryOptionsAction(void*)
{
    if (tVRMem_Heap* heap = VRMem_GetHeap())
        VRMem_ShowHeapMap(heap);
    return tPXAssetDebugList::kActionBack;
}

// One page of the heap's breakdown: the children of a node of its source
// tree (path parts, then files with their lines).
int ShowBreakdownPage(void* user);

// Adds one row for a node: the label holds only the part of the path that the node adds to its
// parent, followed by columns for the total, the claim count with its average, and for leaves also
// the line number.
void AddBreakdownItem(tPXAssetDebugList& list, const tVRMem_SourceNode* parent, const tVRMem_SourceNode* node)
{
    const char* file = node->file ? node->file : "";
    const size_t length = std::strlen(file);
    // The label runs from the parent's prefixEnd to the node's own, or to the end of the path for
    // a leaf. For "Src/Menu/a.cpp" with a parent prefixEnd of 4 and a node prefixEnd of 9 it is
    // "Menu/"; a leaf below that node shows "a.cpp". Both ends are clamped to 0 and the text
    // length, so a bad prefix cannot index outside the string.
    const size_t from = std::min(length, size_t(std::max(0, parent->prefixEnd)));
    const bool leaf = node->IsEntry() || !node->firstChild;
    const size_t to = leaf ? length : std::min(length, size_t(std::max(0, node->prefixEnd)));
    char label[256];
    std::snprintf(label, sizeof label, "%.*s", int(to > from ? to - from : 0), file + from);
    tPXAssetDebugList::tItem* item = list.AddItem(nullptr, ShowBreakdownPage, const_cast<tVRMem_SourceNode*>(node),
                                                  nullptr, label);
    if (!item)
        return;
    // Totals are 64-bit while the formatter gets an int32_t, so larger values are held at
    // INT32_MAX: 3,000,000,000 bytes is shown as 2,147,483,647.
    list.SetText(item, 1, PXAssetDebug_FormatSize(int32_t(std::min<int64_t>(node->total, INT32_MAX))));
    // A record without claims averages 0.
    const int64_t average = node->count > 0 ? node->total / node->count : 0;
    // Kept in its own buffer because the leaf case below formats a second size, the largest claim,
    // for the same text.
    char average_text[32];
    std::snprintf(average_text, sizeof average_text, "%s",
                  PXAssetDebug_FormatSize(int32_t(std::min<int64_t>(average, INT32_MAX))));
    char text[96];
    if (leaf) {
        std::snprintf(text, sizeof text, "%d (Avg %s, Max %s)", node->count, average_text,
                      PXAssetDebug_FormatSize(int32_t(std::min<int64_t>(node->largest, INT32_MAX))));
        list.SetText(item, 2, text);
        std::snprintf(text, sizeof text, "Line %d", node->line);
        list.SetText(item, 3, text);
    } else {
        std::snprintf(text, sizeof text, "%d (Avg %s)", node->count, average_text);
        list.SetText(item, 2, text);
    }
}

// Both the action of each row and the page itself: choosing a row calls this again with that row's
// node, so the recursion follows the tree down one level per page. The nodes are used in place, so
// the tree must stay valid while the pages run.
int ShowBreakdownPage(void* user)
{
    const auto* node = static_cast<const tVRMem_SourceNode*>(user);
    tPXAssetDebugList list;
    for (const tVRMem_SourceNode* c = node->firstChild; c; c = c->nextSibling)
        AddBreakdownItem(list, node, c);
    list.Sort(-1, 0, false);
    return list.Run();
}

// The heap number travels in userData itself, not behind a pointer; the root entry passes null,
// which means heap 0. The thread's claim is switched before the heap is fetched and put back on
// the way out, so this tool leaves the claim as it found it.
int MemoryBreakdownAction(void* user)
{
    const int32_t claim = DebugThreadClaim();
    SetDebugThreadClaim(int32_t(reinterpret_cast<intptr_t>(user)));
    ShowDebugWait("Please wait, calculating sizes...");
    tVRMem_Heap* heap = VRMem_GetHeap();
    // The tree is built once, and the loop below shows the same tree again until the user backs
    // out. With no heap or no tree the action just returns.
    const tVRMem_SourceNode* root = heap ? heap->BuildSourceTree(false) : nullptr;
    if (root) {
        while (ShowBreakdownPage(const_cast<tVRMem_SourceNode*>(root)) != tPXAssetDebugList::kResultBack) {
        }
    }
    SetDebugThreadClaim(claim);
    return tPXAssetDebugList::kActionBack;
}

// userData is only a flag: null dumps all claims, anything else just the unmarked ones. After
// "Mark all current claims", the second form therefore lists what was claimed since. The thread's
// claim stays at heap 0 on return until PXAssetDebug_EndMenu restores it.
int DumpClaimsAction(void* user)
{
    SetDebugThreadClaim(0);
    ShowDebugWait("Please wait, dumping claims to tty...");
    if (tVRMem_Heap* heap = VRMem_GetHeap()) {
        // 65,536 bytes are too much to put on a stack lightly, so the buffer is static. The call
        // gets its size as the limit on the text.
        static char s_dump[1 << 16];
        heap->DumpClaimList(user != nullptr, s_dump, sizeof s_dump);
        std::fputs(s_dump, stdout);
        std::fflush(stdout);
    }
    return tPXAssetDebugList::kActionClose;
}

// Marks the claims that exist now, so that a later unmarked-only dump leaves them out. Like the
// dump, it leaves the thread's claim at heap 0 for PXAssetDebug_EndMenu to restore.
int MarkClaimsAction(void*)
{
    SetDebugThreadClaim(0);
    if (tVRMem_Heap* heap = VRMem_GetHeap())
        heap->MarkAll(true);
    return tPXAssetDebugList::kActionClose;
}

// userData carries an integer for ShowDebugMenu, 0 from the root entry. Without a sound instance
// nothing happens and the menu stays where it is.
int SoundTestAction(void* user)
{
    tPXSnd* snd = PXSnd_Exists() ? PXSnd_GetInstance() : nullptr;
    return snd ? snd->ShowDebugMenu(int32_t(reinterpret_cast<intptr_t>(user))) : tPXAssetDebugList::kActionStay;
}

// The sound test: one item per effect of the loaded banks.
int PlayEffectAction(void* user)
{
    if (tPXSnd* snd = PXSnd_GetInstance())
        snd->CreateSingleHandle(static_cast<const char*>(user), 1.0f, 2);
    return tPXAssetDebugList::kActionStay;
}

// Registered with the sound library by PXAssetDebug_Init. Each item's userData is the effect's own
// name pointer, which PlayEffectAction uses later, so the banks must stay loaded while the page
// runs. Missing or unnamed effects get no item.
int RunSoundTestPage(tPXSnd* snd)
{
    tPXAssetDebugList list;
    const int count = snd->GetEffectCount();
    for (int i = 0; i < count; ++i) {
        tPXSnd_EffectEntry* entry = snd->GetEffect(i);
        if (entry && entry->name)
            list.AddItem(nullptr, PlayEffectAction, const_cast<char*>(entry->name), nullptr, entry->name);
    }
    list.Sort(0, 1, false);
    return list.Run();
}

} // namespace

namespace {
// The complete session for callers that only have a plain function to call. BeginMenu must come
// first, since it saves the state that EndMenu restores and notes the root that EndMenu notifies.
void OpenDebugMenuFromMenus()
{
    PXAssetDebug_BeginMenu();
    PXAssetDebug_RunMenu();
    PXAssetDebug_EndMenu();
}
}  // namespace

// The block and the group icon are created only when absent, so calling this again does not load
// the icons twice. If the file cannot be loaded the menu still works: the failure is printed, and
// icon lookups that find nothing give null.
void PXAssetDebug_Init()
{
    // The pages' icons, read once into their own group.
    g_debugMenu.iconGroup = PXAssetPool_CreateGroup("//Orvane/DebugAsset", true);
    if (g_debugMenu.iconGroup && !g_debugMenu.iconBlock) {
        g_debugMenu.iconBlock = new tPXAssetBlock;
        if (!PXAssetPool_LoadFile("Orvane/DebugAsset", g_debugMenu.iconBlock, 1))
            PXDebug_Printf("Developer menu: no icons, cannot load Orvane/DebugAsset (%s)\n",
                           PXAssetPool_GetLastError());
    }
    if (g_debugMenu.iconGroup && !g_debugMenu.groupIcon) {
        tPXIndex name;
        name.Set("Group");
        // The reference from FindAsset is kept here, unlike in DebugIcon, and
        // PXAssetDebug_Shutdown gives it back.
        g_debugMenu.groupIcon = static_cast<tPXBitmap*>(g_debugMenu.iconGroup->FindAsset(name, kPXBitmap_Code));
    }
    // Leaves the root as the current group, whichever group was current before.
    PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
    g_debugMenu.engineGroup = PXAssetPool_FindGroup("//Orvane");
    PXSnd_SetDebugMenu(RunSoundTestPage);
    MenuLib_SetDebugMenu(OpenDebugMenuFromMenus);
}

// Goes from the users down to the storage: first the hooks, so that the libraries can no longer
// open the menu, then the held icon, then the block with its references, and last the group they
// lived in. Pointers are nulled on the way, so a second call finds nothing left to free.
void PXAssetDebug_Shutdown()
{
    MenuLib_SetDebugMenu(nullptr);
    PXSnd_SetDebugMenu(nullptr);
    g_debugMenu.engineGroup = nullptr;
    if (g_debugMenu.groupIcon)
        g_debugMenu.groupIcon->Release();
    g_debugMenu.groupIcon = nullptr;
    if (g_debugMenu.iconBlock) {
        g_debugMenu.iconBlock->ReleaseAll();
        delete g_debugMenu.iconBlock;
        g_debugMenu.iconBlock = nullptr;
    }
    if (g_debugMenu.iconGroup)
        PXAssetPool_DeleteGroup("//Orvane/DebugAsset");
    g_debugMenu.iconGroup = nullptr;
}

// Entries appear on the root page after the built-in ones, in the order they were added. When the
// table is full the new entry is dropped without a message. A null label becomes empty, and a long
// one is cut to 63 characters plus the terminator.
void PXAssetDebug_AddMenuEntry(tPXAssetDebugList::tPreview preview, tPXAssetDebugList::tAction action,
                               void* userData, tPXBitmap* icon, const char* label)
{
    if (g_debugMenu.entryCount >= kPXAssetDebug_MaxEntries)
        return;
    tDebugMenuEntry& e = g_debugMenu.entries[g_debugMenu.entryCount++];
    e.preview = preview;
    e.action = action;
    e.userData = userData;
    e.icon = icon;
    std::snprintf(e.label, sizeof e.label, "%s", label ? label : "");
}

int PXAssetDebug_GetEntryCount()
{
    return g_debugMenu.entryCount;
}

// Resets every slot and not just the count, so that no stale callback or userData pointer stays in
// the table.
void PXAssetDebug_ClearEntries()
{
    for (tDebugMenuEntry& e : g_debugMenu.entries)
        e = tDebugMenuEntry();
    g_debugMenu.entryCount = 0;
}

// Counts the asset's object and the memory of each chunk in its list. An asset without chunks
// gives just the object size.
uint32_t PXAssetDebug_AssetSize(tPXAsset* asset)
{
    uint32_t size = asset->GetObjectSize();
    for (tPXAsset::tChunk* c = asset->FirstChunk(); c; c = c->m_next)
        size += c->GetMemorySize();
    return size;
}

// Lists the sub-groups first and then the assets directly in this group; assets further down are
// reached through the sub-groups. Returns the page's result, which DisplayAssetsAction uses to
// decide whether to show the root again.
int PXAssetDebug_ShowGroup(tPXAssetGroup* group)
{
    tPXAssetDebugList list;
    tPXBitmap* const unknown = DebugIcon("AssetUnknown");
    for (tPXAssetGroup* child = group->FirstChild(); child; child = child->NextSibling()) {
        tPXAssetDebugList::tItem* item =
            list.AddItem(GroupPanel, ShowGroupAction, child, g_debugMenu.groupIcon, child->GetName());
        list.SetText(item, 1, PXAssetDebug_FormatSize(int32_t(child->GetTotalSize(false))));
    }
    tPXAssetIterator assets(group, false);
    while (tPXAsset* asset = assets.Next()) {
        // Asset icons are named after the four-character code of the asset's type. A type without
        // an icon of its own gets "AssetUnknown", which may itself be null.
        tPXBitmap* icon = DebugIcon(PXAssetDebug_FourCCText(asset->GetTypeCode()));
        tPXAssetDebugList::tItem* item =
            list.AddItem(AssetPanel, ShowAssetAction, asset, icon ? icon : unknown, asset->GetName());
        list.SetText(item, 1, PXAssetDebug_FormatSize(int32_t(PXAssetDebug_AssetSize(asset))));
    }
    list.Sort(-1, 0, false);
    return RunDebugPage(list);
}

namespace {

// A chunk's own entries, run once.
int ShowChunkAction(void* user)
{
    tPXAssetDebugList list;
    static_cast<tPXAsset::tChunk*>(user)->DebugMenu(&list);
    return RunDebugPage(list);
}

// The asset's chunks by type name, then key.
int ShowChunksAction(void* user)
{
    auto* asset = static_cast<tPXAsset*>(user);
    tPXAssetDebugList list;
    tPXBitmap* const plain = DebugIcon("Chunk");
    char assetCode[16];
    // Copied because the loop calls PXAssetDebug_FourCCText again for each chunk type, and both
    // codes are needed for the icon name.
    std::snprintf(assetCode, sizeof assetCode, "%s", PXAssetDebug_FourCCText(asset->GetTypeCode()));
    for (tPXAsset::tChunk* chunk = asset->FirstChunk(); chunk; chunk = chunk->m_next) {
        char key[16];
        // Padded to three digits so that text order matches number order up to 999: without it,
        // "10" would sort before "9", while "010" comes after "009".
        std::snprintf(key, sizeof key, "%03u", unsigned(chunk->m_key));
        tPXBitmap* icon = nullptr;
        if (tPXAsset::tChunk::tType* chunkType = chunk->GetType()) {
            char pair[40];
            // The icon name joins both codes, so an asset type ABCD with a chunk type EFGH looks
            // for "ABCD_EFGH". If there is no such icon, the plain "Chunk" icon is used.
            std::snprintf(pair, sizeof pair, "%s_%s", assetCode, PXAssetDebug_FourCCText(chunkType->m_code));
            icon = DebugIcon(pair);
        }
        tPXAssetDebugList::tItem* item = list.AddItem(ChunkPanel, ShowChunkAction, chunk, icon ? icon : plain, key);
        list.SetText(item, 1, PXAssetDebug_FormatSize(int32_t(std::min<uint32_t>(chunk->GetMemorySize(), INT32_MAX))));
        tPXAsset::tChunk::tType* type = chunk->GetType();
        list.SetText(item, 2, type && type->m_name ? type->m_name : "");
    }
    list.Sort(2, 0, false);
    return RunDebugPage(list);
}

// ---- variable page ---------------------------------------------------------------

constexpr uint16_t kVarReadOnly = 0x10;
// Both flags share the entry's type field with the type number, so code here compares types
// through Type() and tests flags on the raw field.
constexpr uint16_t kVarBreakOnWrite = 0x100;
// Reference strings keep the pointer they are given.
const char g_varNullString[1] = "";
const char g_varTestString[] = "Test String";

// Indexed by type number, so the order must match the type values. kStringOwned is not looked up
// here; VariablePanel names it itself.
const char* const kVarTypeNames[] = {"Invalid", "String",   "Integer",  "Float",    "Vector2",  "Vector3",
                                     "Vector4", "Matrix22", "Matrix33", "Matrix43", "Matrix44", "Data"};

// Returns the entry's first value word for reading or writing, or null when no block is being
// browsed or the offset lies outside it. Callers must test the result.
uint32_t* VarWord(const tPXVars::tEntry* e)
{
    tPXVars* vars = g_debugMenu.vars;
    return vars && vars->Values() && e->offset >= 0 && e->offset < vars->TotalWords() ? &vars->Values()[e->offset]
                                                                                       : nullptr;
}

// Reads the value's i-th word as a float. The range test is made for each component, so a vector
// reaching past the block's end shows 0 for the missing ones. The bits are copied with memcpy,
// since reading the word through a float pointer would break C++ aliasing rules.
float VarFloat(const tPXVars::tEntry* e, int i)
{
    tPXVars* vars = g_debugMenu.vars;
    const int32_t at = e->offset + i;
    if (!vars || !vars->Values() || at < 0 || at >= vars->TotalWords())
        return 0.0f;
    float f;
    std::memcpy(&f, &vars->Values()[at], sizeof f);
    return f;
}

// Turns a missing block or string into an empty one, so the result can always go to "%s" and
// strlen.
const char* VarString(const tPXVars::tEntry* e)
{
    const char* text = g_debugMenu.vars ? g_debugMenu.vars->GetStringAt(e->offset) : nullptr;
    return text ? text : "";
}

// The value column: strings cut to 8 characters and "..." past 10.
void VarValueText(const tPXVars::tEntry* e, char* out, size_t size)
{
    // The text starts empty and stays so for types with no case below, such as vectors and
    // matrices. Their values are shown only in VariablePanel.
    out[0] = '\0';
    const uint32_t type = e->Type();
    const uint32_t* word = VarWord(e);
    if (tPXVars::IsString(type)) {
        const char* text = VarString(e);
        if (std::strlen(text) <= 10)
            std::snprintf(out, size, "%s", text);
        else
            std::snprintf(out, size, "%.8s...", text);
    }
    else if (type == tPXVars::kInt && word)
        std::snprintf(out, size, "%d", int32_t(*word));
    else if (type == tPXVars::kFrac && word)
        std::snprintf(out, size, "%.3f", double(VarFloat(e, 0)));
}

void VariablePanel(void* user)
{
    const auto* e = static_cast<const tPXVars::tEntry*>(user);
    const tPX2DRect area = PX2D_GetViewport();
    float y = area.y0;
    char line[192];
    std::snprintf(line, sizeof line, "Variable Name\t%s", e->name ? e->name : "");
    y = DebugPanelLine(y, line);
    char id[4];
    // Takes the id's bytes from the highest down and shows control codes as spaces: 0x41420000
    // prints as "AB" and two spaces. The cast to uint8_t matters where char is signed, because
    // bytes from 128 up would otherwise be negative and count as below 32.
    for (int i = 0; i < 4; ++i) {
        const char c = char(e->id >> (24 - 8 * i));
        id[i] = uint8_t(c) < 32 ? ' ' : c;
    }
    std::snprintf(line, sizeof line, "Variable ID\t0x%x\t%c%c%c%c", e->id, id[0], id[1], id[2], id[3]);
    y = DebugPanelLine(y, line);
    const uint32_t type = e->Type();
    const char* name = type == tPXVars::kStringOwned ? "String" : type < 12 ? kVarTypeNames[type] : nullptr;
    std::snprintf(line, sizeof line, "Type\t%s", name ? name : "");
    y = DebugPanelLine(y, line);
    const uint32_t* word = VarWord(e);
    // Rows and columns by type number; the zeros cover the types that are not vectors or matrices.
    // Index 9, Matrix43, has 3 rows of 4, so its row 1, column 2 is word 1 * 4 + 2 = 6 of the
    // value.
    static const int kRows[] = {0, 0, 0, 0, 1, 1, 1, 2, 3, 3, 4};
    static const int kColumns[] = {0, 0, 0, 0, 2, 3, 4, 2, 3, 4, 4};
    if (tPXVars::IsString(type)) {
        std::snprintf(line, sizeof line, "Value\t%s", VarString(e));
        y = DebugPanelLine(y, line);
    }
    else if (type == tPXVars::kInt && word) {
        std::snprintf(line, sizeof line, "Value\t%d \t 0x%x", int32_t(*word), *word);
        y = DebugPanelLine(y, line);
    }
    else if (type == tPXVars::kFrac) {
        std::snprintf(line, sizeof line, "Value\t%.3f", double(VarFloat(e, 0)));
        y = DebugPanelLine(y, line);
    }
    else if (type >= tPXVars::kVector2 && type <= tPXVars::kMatrix44) {
        for (int r = 0; r < kRows[type]; ++r) {
            // Each piece is appended at used, and the space left is 192 - used, so used must stay
            // below 192. The longest row fits: four values of up to 43 characters, three
            // separators, the 7-character head and the closing bracket make 186.
            int used = std::snprintf(line, sizeof line, r == 0 ? "Value\t(" : "\t(");
            for (int c = 0; c < kColumns[type]; ++c)
                used += std::snprintf(line + used, sizeof line - size_t(used), c ? ", %.2f" : "%.2f",
                                      double(VarFloat(e, r * kColumns[type] + c)));
            std::snprintf(line + used, sizeof line - size_t(used), ")");
            y = DebugPanelLine(y, line);
        }
    }
    if (e->type & kVarBreakOnWrite)
        DebugPanelLine(y, "Breakpoint on write enabled");
    // The panel's userData is only the entry, so the group comes from the owner noted by
    // ShowVariablesAction.
    GroupStatusLine(g_debugMenu.varsOwner ? g_debugMenu.varsOwner->GetGroup() : nullptr);
}

// Flips only the flag bit; the type number and the other flags in the same field are left alone.
int VarBreakpointAction(void* user)
{
    static_cast<tPXVars::tEntry*>(user)->type ^= kVarBreakOnWrite;
    return tPXAssetDebugList::kActionStay;
}

// Shared by the four integer actions. With set true the value is stored and step is ignored;
// otherwise step is added to the current value. A word outside the block is left untouched.
int VarStepAction(tPXVars::tEntry* e, int32_t step, bool set, uint32_t value)
{
    if (uint32_t* word = VarWord(e))
        *word = set ? value : uint32_t(int32_t(*word) + step);
    return tPXAssetDebugList::kActionStay;
}
int VarIncrementAction(void* user) { return VarStepAction(static_cast<tPXVars::tEntry*>(user), 1, false, 0); }
int VarDecrementAction(void* user) { return VarStepAction(static_cast<tPXVars::tEntry*>(user), -1, false, 0); }
int VarZeroAction(void* user) { return VarStepAction(static_cast<tPXVars::tEntry*>(user), 0, true, 0); }
// Stores all bits set, which the panel shows as -1 in decimal and 0xffffffff in hex.
int VarOnesAction(void* user) { return VarStepAction(static_cast<tPXVars::tEntry*>(user), 0, true, 0xFFFFFFFFu); }

// Strings are changed through the block by variable id, not by writing the value word as the
// integer actions do.
int VarStringAction(tPXVars::tEntry* e, const char* text)
{
    if (g_debugMenu.vars)
        g_debugMenu.vars->SetString(e->id, text);
    return tPXAssetDebugList::kActionStay;
}
int VarNullStringAction(void* user) { return VarStringAction(static_cast<tPXVars::tEntry*>(user), g_varNullString); }
int VarTestStringAction(void* user) { return VarStringAction(static_cast<tPXVars::tEntry*>(user), g_varTestString); }

// One variable's menu: its breakpoint, and changes by type unless read-only.
int ShowVariableAction(void* user)
{
    auto* e = static_cast<tPXVars::tEntry*>(user);
    tPXAssetDebugList list;
    list.AddItem(VariablePanel, VarBreakpointAction, e, nullptr,
                 (e->type & kVarBreakOnWrite) ? "Clear Breakpoint on Write" : "Set Breakpoint on Write");
    // The read-only flag works here by leaving out the items that change the value. The breakpoint
    // item is offered in either case, as it does not touch the value.
    const bool writable = !(e->type & kVarReadOnly);
    if (writable && e->Type() == tPXVars::kInt) {
        list.AddItem(VariablePanel, VarIncrementAction, e, nullptr, "Increment value");
        list.AddItem(VariablePanel, VarDecrementAction, e, nullptr, "Decrement value");
        list.AddItem(VariablePanel, VarZeroAction, e, nullptr, "Set to 0");
        list.AddItem(VariablePanel, VarOnesAction, e, nullptr, "Set to 0xffffffff");
    }
    if (writable && tPXVars::IsString(e->Type())) {
        list.AddItem(VariablePanel, VarNullStringAction, e, nullptr, "Set to null string");
        list.AddItem(VariablePanel, VarTestStringAction, e, nullptr, "Set to 'Test String'");
    }
    return RunDebugPage(list);
}

// Every variable of the asset's block, the type's defaults after its own.
int ShowVariablesAction(void* user)
{
    auto* asset = static_cast<tPXAsset*>(user);
    tPXAssetEx* ex = asset->GetAssetEx();
    if (!ex)
        return tPXAssetDebugList::kActionStay;
    tPXVars* previous = g_debugMenu.vars;
    tPXAsset* previousOwner = g_debugMenu.varsOwner;
    // The block and its owner must be set before the loop, because VarValueText already reads
    // through them, and must stay set while the page and its panels run. The previous pair is
    // restored afterwards, so a page opened from within another variable page leaves the outer one
    // working.
    g_debugMenu.vars = &ex->Vars();
    g_debugMenu.varsOwner = asset;
    tPXAssetDebugList list;
    const int32_t count = ex->Vars().CountAll();
    for (int32_t i = 0; i < count; ++i) {
        tPXVars::tEntry* e = ex->Vars().GetEntry(i);
        if (!e)
            continue;
        tPXAssetDebugList::tItem* item = list.AddItem(VariablePanel, ShowVariableAction, e, nullptr, e->name ? e->name : "");
        char value[32];
        VarValueText(e, value, sizeof value);
        list.SetText(item, 1, value);
    }
    list.Sort(0, 0, false);
    const int result = RunDebugPage(list);
    g_debugMenu.vars = previous;
    g_debugMenu.varsOwner = previousOwner;
    return result;
}

}  // namespace

// Puts the asset's own items first, then the general ones. The browse items appear only when there
// is something to browse, and "Release" is left out for assets under "//Orvane".
int PXAssetDebug_ShowAsset(tPXAsset* asset)
{
    tPXAssetDebugList list;
    asset->DebugMenu(&list);
    if (asset->FirstChunk())
        list.AddItem(AssetPanel, ShowChunksAction, asset, nullptr, "Browse Chunks");
    if (asset->GetAssetEx())
        list.AddItem(AssetPanel, ShowVariablesAction, asset, nullptr, "Browse Variables");
    if (!InEngineGroup(asset))
        list.AddItem(AssetPanel, ReleaseAssetAction, asset, nullptr, "Release");
    list.AddItem(AssetPanel, DecrementAssetAction, asset, nullptr, "Decrement Reference Count");
    list.AddItem(AssetPanel, IncrementAssetAction, asset, nullptr, "Increment Reference Count");
    return RunDebugPage(list);
}

// Describes the asset's place in the reference links: its source with the reference parameter, the
// next referencer beside it, and the first one below it. Only direct neighbours are named. A null
// asset, or one that is not referenceable, gives no lines.
std::vector<std::string> PXAssetDebug_ReferenceLines(tPXAsset* asset)
{
    std::vector<std::string> lines;
    tPXAssetReferenceable* self = asset ? asset->GetReferenceable() : nullptr;
    if (!self)
        return lines;
    if (tPXAssetReferenceable* parent = self->GetSource()) {
        lines.push_back("Ref Parent:\t" + DebugAssetPath(parent));
        char flags[32];
        std::snprintf(flags, sizeof flags, "Ref Flags:\t%x", unsigned(self->GetReferenceParameter()));
        lines.push_back(flags);
    }
    if (tPXAssetReferenceable* sibling = self->NextReferencer())
        lines.push_back("Ref Sibling:\t" + DebugAssetPath(sibling));
    if (tPXAssetReferenceable* child = self->FirstReferencer())
        lines.push_back("Ref Child:\t" + DebugAssetPath(child));
    return lines;
}

// The chunk counterpart of PXAssetDebug_ReferenceLines, built from the chunk's own source and
// sharer links. ChunkPanel uses the number of lines to place them, so one entry must remain one
// line on screen.
std::vector<std::string> PXAssetDebug_ChunkReferenceLines(tPXAsset::tChunk* chunk)
{
    std::vector<std::string> lines;
    if (!chunk)
        return lines;
    char line[320];
    // A linked chunk's owner, as a path, and its key.
    auto linked = [&](const char* label, const tPXAsset::tChunk* other) {
        const std::string path = other->m_owner ? DebugAssetPath(other->m_owner) : std::string();
        // The key is in hex here but in decimal on the chunk page: key 26 reads "1a" here and
        // "026" there. The buffer is reused for each line, which works because push_back makes a
        // string of its own.
        std::snprintf(line, sizeof line, "%s\t%s%x", label, path.c_str(), unsigned(other->m_key));
        lines.push_back(line);
    };
    if (chunk->m_source) {
        linked("Ref Parent", chunk->m_source);
        tPXAssetReferenceable* owner = chunk->m_owner ? chunk->m_owner->GetReferenceable() : nullptr;
        // The flags belong to the owning asset and not to the chunk, so an owner that is missing
        // or not referenceable shows 0.
        std::snprintf(line, sizeof line, "Asset Ref Flags \t%x", owner ? unsigned(owner->GetReferenceParameter()) : 0u);
        lines.push_back(line);
    }
    if (chunk->m_nextSharer)
        linked("Ref Sibling", chunk->m_nextSharer);
    if (chunk->m_firstSharer)
        linked("Ref Child", chunk->m_firstSharer);
    return lines;
}

// True only while PXAssetDebug_RunMenu runs, and not for the whole stretch from BeginMenu to
// EndMenu.
bool PXAssetDebug_IsMenuOpen()
{
    return g_debugMenu.open;
}

namespace {
// Sub-groups first, depth first, then the group's own assets.
void NotifyDebugGroup(tPXAssetGroup* group)
{
    for (tPXAssetGroup* child = group->FirstChild(); child; child = child->NextSibling())
        NotifyDebugGroup(child);
    tPXAssetIterator assets(group, false);
    while (tPXAsset* asset = assets.Next())
        asset->Notify();
}
}  // namespace

void PXAssetDebug_BeginMenu()
{
    g_debugMenu.savedClaim = DebugThreadClaim();
    g_debugMenu.claimSaved = true;
    g_debugMenu.menuRoot = PXAssetPool_GetRoot();
    // The frames that move a fade stop while the pages run: opened during
    // one, the pages would stay under it (black at a fade's start).
    g_debugMenu.savedFade = PXScreen_GetFadeLevel();
    g_debugMenu.fadeSaved = true;
    PXScreen_SetFadeLevel(0.0f);
}

// Each part depends on what BeginMenu noted and is then cleared, so a call without a BeginMenu
// before it changes nothing.
void PXAssetDebug_EndMenu()
{
    // What the menu changed (references, variables) is told to every asset.
    if (g_debugMenu.menuRoot)
        NotifyDebugGroup(g_debugMenu.menuRoot);
    g_debugMenu.menuRoot = nullptr;
    // The memory tools left the thread claiming from heap 0.
    if (g_debugMenu.claimSaved)
        SetDebugThreadClaim(g_debugMenu.savedClaim);
    g_debugMenu.claimSaved = false;
    if (g_debugMenu.fadeSaved)
        PXScreen_SetFadeLevel(float(g_debugMenu.savedFade) / 255.0f);
    g_debugMenu.fadeSaved = false;
}

// Runs the root page once and returns when it ends. The bindings, clear settings and current group
// are saved before the page and restored after it, so any new early return must come before the
// first change. A call while the menu is already open returns at once.
void PXAssetDebug_RunMenu()
{
    if (g_debugMenu.open)
        return;
    g_debugMenu.open = true;
    tPXAssetGroup* previousGroup = PXAssetPool_GetCurrentGroup();

    // User 0 gets port 0's default mapping while the menu runs.
    tPXInput::tUser* user = tPXInput::Exists() ? tPXInput::GetInstance()->GetUser(0) : nullptr;
    tPXInputBindings savedBindings;
    if (user) {
        savedBindings = user->GetBindings();
        if (tPXInput::tPort* port = tPXInput::GetInstance()->GetPort(0))
            user->SetBindings(port->GetDefaultBindings());
    }
    const uint32_t savedColour = PXScreen_GetClearColour();
    const uint32_t savedFlags = PXScreen_GetClearFlags();
    PXScreen_SetClear(kDebugMenuClearColour, kDebugMenuClearFlags, kDebugMenuClearFlags);
    PXScreen_SetClearColour(kDebugMenuClearColour);

    {
        // The inner scope destroys the root list before the preview is released and the screen
        // settings are restored.
        tPXAssetDebugList list;
        list.AddItem(nullptr, DisplayAssetsAction, nullptr, nullptr, "Display Assets");
        list.AddItem(nullptr, MemoryOptionsAction, nullptr, nullptr, "Memory Debug Options");
        list.AddItem(nullptr, MemoryBreakdownAction, nullptr, nullptr, "Memory Breakdown (Heap 0)");
        list.AddItem(nullptr, DumpClaimsAction, nullptr, nullptr, "Dump Claim List");
        // The 1 is never used as an address. It only makes userData non-null, which
        // DumpClaimsAction reads as unmarked claims only.
        list.AddItem(nullptr, DumpClaimsAction, reinterpret_cast<void*>(1), nullptr,
                     "Dump Claim List (Unmarked Only)");
        list.AddItem(nullptr, MarkClaimsAction, nullptr, nullptr, "Mark all current claims");
        list.AddItem(nullptr, SoundTestAction, nullptr, nullptr, "Sound Test");
        // Added entries are copied into the list here, so one registered while the menu is open
        // shows up the next time it is opened.
        for (int i = 0; i < g_debugMenu.entryCount; ++i) {
            const tDebugMenuEntry& e = g_debugMenu.entries[i];
            list.AddItem(e.preview, e.action, e.userData, e.icon, e.label);
        }
        RunDebugPage(list);
    }
    PXMaterialDebug_ReleasePreview();

    PXScreen_SetClear(savedColour, savedFlags, kDebugMenuClearFlags);
    PXScreen_SetClearColour(savedColour);
    if (user)
        user->SetBindings(savedBindings);
    PXAssetPool_SetCurrentGroup(previousGroup);
    // Cleared last, so that the menu counts as open until everything it borrowed has been put
    // back.
    g_debugMenu.open = false;
}
