// Menu screens: lookup, construction, loading and event names.

#include "MenuLib/MLScreen.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLXML.h"
#include "PXAssetGroup.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
const char* const kMLScreenEvents[kMLEventCount] = {
    "EventPreFrame",    "EventPostReadInput",   "EventOpenScreen",      "EventOpenScreenPostUpdate",
    "EventGainFocus",   "EventLoseFocus",       "EventCloseScreen",     "EventPostRender",
    "EventPostScreenReady", "EventPreRender",   "EventPreRender2D",     "EventHighlightChange",
    "EventOldHighlight", "EventEditor",         "EventMouseHighlight"};
}  // namespace

const char* MLScreen_EventName(int32_t index)
{
    return index >= 0 && index < kMLEventCount ? kMLScreenEvents[index] : nullptr;
}

int32_t MLScreen_FindEvent(const char* name)
{
    if (!name)
        return -1;
    // One name table for screens and documents: "linkfn" names the event
    // with or without its "Event" prefix.
    const char* bare = strncasecmp(name, "Event", 5) == 0 ? name + 5 : name;
    for (int32_t i = 0; i < kMLEventCount; ++i)
        if (strcasecmp(bare, kMLScreenEvents[i] + 5) == 0)
            return i;
    return -1;
}

tMLScreen::tType* tMLScreen::Type()
{
    static tType* type = [] {
        static tType t;
        PXAssetPool_RegisterType(&t);
        return &t;
    }();
    return type;
}

tMLScreen::tMLScreen(const char* name, bool load, bool inTree) : tPXAsset(name)
{
    if (inTree && PXAssetPool_AddToGroup(this, name))
        AddRef();
    if (load)
        Load(0);
}

tMLScreen* tMLScreen::Find(const char* path, bool create)
{
    Type();
    return static_cast<tMLScreen*>(PXAssetPool_GetAsset(path, kMLScreenCode, create));
}

void tMLScreen::Load(uint32_t flags)
{
    if (!MLXML_BeginScreenLoad(this))
        return;
    ClearFlags(kReady);
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    // The screen's controls live in a group named after it, beside it.
    char group[96];
    std::snprintf(group, sizeof group, "%s/", GetName());
    tPXAssetGroup* own = nullptr;
    if (tPXAssetGroup* parent = GetGroup()) {
        PXAssetPool_SetCurrentGroup(parent);
        own = PXAssetPool_CreateGroup(group, true);
    }
    m_root = nullptr;
    char path[160];
    std::snprintf(path, sizeof path, "Screens/%s.xml", GetName());
    {
        tMLXML xml;
        xml.Load(path, (flags & 1) != 0, nullptr, this);
    }
    if (!m_root && own) {
        tMLBaseControl* root = tMLBaseControl::Find("croot", false);
        if (!root)
            root = tMLBaseControl::Find("cscreen", false);
        m_root = root;
    }
    MLXML_EndScreenLoad();
    if (MLXML_ScreenLoadNesting() == 0)
        MLXML_FreeIncludeCache();
    if (saved)
        PXAssetPool_SetCurrentGroup(saved);
    SetFlags(kReady);
}

void tMLScreen::Update()
{
    if (m_refresh & kFrozen)
        return;
    const bool force = (m_refresh & (kRefreshAlways | kRefreshOnce)) != 0;
    if (force)
        ++m_reads;
    m_refresh &= ~kRefreshOnce;
    if (m_root) {
        // Visibility changes during the refresh ask this screen for a layout.
        tMLScreen* outer = MLControl_GetRefreshingScreen();
        MLControl_SetRefreshingScreen(this);
        m_root->Refresh(force);
        MLControl_SetRefreshingScreen(outer);
    }
    if (m_refresh & (kLayoutAlways | kLayoutOnce)) {
        m_refresh &= ~kLayoutOnce;
        ++m_layouts;
        if (m_root) {
            if (m_root->m_width == 0 && m_root->m_height == 0) {
                int32_t canvas[4];
                MenuLib_GetLayout(canvas);
                m_root->m_width = int16_t(canvas[2] - canvas[0]);
                m_root->m_height = int16_t(canvas[3] - canvas[1]);
            }
            m_root->Layout();
        }
    }
    m_refresh &= ~kCheckedAnims;
}

void tMLScreen::Draw()
{
    if (m_root && !(m_refresh & kFrozen))
        m_root->Draw(nullptr, 255, 0xFFFFFFFFu);
}
