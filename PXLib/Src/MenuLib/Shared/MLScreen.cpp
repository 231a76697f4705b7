// Menu screens: lookup, construction, loading and event names.

#include "MenuLib/MLScreen.h"
#include "PXWorldNode.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLXML.h"
#include "PXAssetGroup.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// Indexed by event number. MLScreen_FindEvent compares from the sixth character on, so each name
// must start with the five letters "Event".
const char* const kMLScreenEvents[kMLEventCount] = {
    "EventPreFrame",    "EventPostReadInput",   "EventOpenScreen",      "EventOpenScreenPostUpdate",
    "EventGainFocus",   "EventLoseFocus",       "EventCloseScreen",     "EventPostRender",
    "EventPostScreenReady", "EventPreRender",   "EventPreRender2D",     "EventHighlightChange",
    "EventOldHighlight", "EventEditor",         "EventMouseHighlight"};

// Handlers shared by all screens, called from FireEvent after a screen's own. Each filled slot
// holds a reference.
tMLScreenEventFunc* g_mlGlobalHandlers[kMLEventCount] = {};

// A handler slot takes a reference on its new handler and drops the old one.
void MLScreenHold(tMLScreenEventFunc** slot, tMLScreenEventFunc* handler)
{
    // The new handler is referenced before the old one is dropped, so setting the same handler
    // again cannot free it in between.
    if (handler)
        handler->AddRef();
    if (*slot)
        (*slot)->DropRef();
    *slot = handler;
}
}  // namespace

// A null handler clears the slot; an event number out of range is ignored.
void MenuLib_SetGlobalEventHandler(int32_t event, tMLScreenEventFunc* handler)
{
    if (event >= 0 && event < kMLEventCount)
        MLScreenHold(&g_mlGlobalHandlers[event], handler);
}

// The pointer is borrowed: no reference is added for the caller.
tMLScreenEventFunc* MenuLib_GetGlobalEventHandler(int32_t event)
{
    return event >= 0 && event < kMLEventCount ? g_mlGlobalHandlers[event] : nullptr;
}

void tMLScreen::SetEventHandler(int32_t event, tMLScreenEventFunc* handler)
{
    if (event >= 0 && event < kMLEventCount)
        MLScreenHold(&m_handlers[event], handler);
}

// Wraps a plain function in a handler asset. For a screen in a group the asset is found or made as
// "<screen>/<event>" relative to that group, so a second call for the same event reuses that name.
void tMLScreen::SetEventHandler(int32_t event, tMLScreenEventFunc::tUserFn fn, void* user)
{
    const char* name = MLScreen_EventName(event);
    if (!name)
        return;
    tMLScreenEventFunc* f = nullptr;
    if (tPXAssetGroup* parent = GetGroup()) {
        tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
        PXAssetPool_SetCurrentGroup(parent);
        char path[160];
        std::snprintf(path, sizeof path, "%s/%s", GetName(), name);
        tMLScreenEventFunc::Type();
        f = tMLScreenEventFunc::Find(path, true);
        if (saved)
            PXAssetPool_SetCurrentGroup(saved);
    }
    if (!f) {
        // A screen outside the asset tree keeps its handler itself.
        tMLScreenEventFunc::Type();
        f = new tMLScreenEventFunc(name);
        // Gives the new object the same reference a lookup would have given, so the DropRef at the
        // end balances on both paths.
        f->AddRef();
    }
    f->SetUserFunction(fn);
    f->m_user = user;
    // The table must take its reference before the local one is dropped, or a handler held nowhere
    // else would be freed.
    SetEventHandler(event, f);
    f->DropRef();  // the lookup's; the table holds its own
}

// Calls the screen's handler first, then the global one. The screen's result wins if it is not
// null, but the global handler is called either way.
void* tMLScreen::FireEvent(int32_t event, int32_t a, void* p, void* q)
{
    if (event < 0 || event >= kMLEventCount)
        return nullptr;
    void* result = m_handlers[event] ? MLFunc_Call(m_handlers[event], this, a, p, q) : nullptr;
    // The pre-frame and pre-render-2D events stop at the screen's own handler; a global handler
    // set for them is not called from here.
    if (event != kMLEventPreFrame && event != kMLEventPreRender2D && g_mlGlobalHandlers[event]) {
        void* global = MLFunc_Call(g_mlGlobalHandlers[event], this, a, p, q);
        if (!result)
            result = global;
    }
    return result;
}

// Finds or makes the action that opens this screen: for a screen named "Main" it is "FGoToMain",
// or "FSOpenMain" as a sub-screen. The lookup runs in the screen's group when it has one. The
// returned pointer is borrowed.
tMLActionFunc* tMLScreen::GetGoToFunction(bool subScreen)
{
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    if (tPXAssetGroup* group = GetGroup())
        PXAssetPool_SetCurrentGroup(group);
    char name[160];
    std::snprintf(name, sizeof name, "F%s%s", subScreen ? "SOpen" : "GoTo", GetName());
    tMLActionFunc* f = tMLActionFunc::Find(name, false);
    // First looks without creating, so the set-up below runs only for an action made just now and
    // an existing one keeps its contents.
    if (!f && (f = tMLActionFunc::Find(name, true))) {
        if (tMLActionFunc* builtIn = tMLActionFunc::Find(subScreen ? "//Menulib/FSOpen" : "//Menulib/FGoTo", false)) {
            f->CopyFrom(*builtIn);
            builtIn->DropRef();
        }
        // Set after the copy, so the action ends up pointing at this screen whatever CopyFrom
        // brings over.
        f->m_user = this;
    }
    if (saved)
        PXAssetPool_SetCurrentGroup(saved);
    if (f)
        f->DropRef();  // the lookup's; the group keeps the action
    return f;
}

const char* MLScreen_EventName(int32_t index)
{
    return index >= 0 && index < kMLEventCount ? kMLScreenEvents[index] : nullptr;
}

// Ignores case: "EventOpenScreen" and "openscreen" both give 2. A null or unknown name gives -1.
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
    // The reference stands for the group's hold on the screen, so it is taken only when the group
    // accepted it.
    if (inTree && PXAssetPool_AddToGroup(this, name))
        AddRef();
    // Loading comes after joining the group, because Load places the screen's controls relative to
    // GetGroup().
    if (load)
        Load(0);
}

tMLScreen::~tMLScreen()
{
    delete m_worldNode;
}

// The node is made on first use, so a screen that never asks for it has none; the destructor
// deletes it.
tPXWorldNode_List* tMLScreen::GetWorldList()
{
    if (!m_worldNode) {
        m_worldNode = new tPXWorldNode_List(GetName());
        m_worldNode->SetProcessAPI(nullptr, false);
    }
    return m_worldNode;
}

const msmatrix* tMLScreen::GetWorldMatrix()
{
    tPXWorldNode_List* node = GetWorldList();
    // A depth of zero leaves the node's local matrix untouched.
    if (m_depth != 0.0f)
        node->SetLocalMatrix(*tMLMenuManager::Get()->GetScreenMatrix(m_depth));
    return node->UpdateWorldMatrix();
}

tMLScreen* tMLScreen::Find(const char* path, bool create)
{
    Type();
    return static_cast<tMLScreen*>(PXAssetPool_GetAsset(path, kMLScreenCode, create));
}

// Returns a borrowed pointer, or null if no such screen exists; nothing is created.
// tMLScreen::Find instead leaves the caller a reference to drop.
tMLScreen* MenuLib_FindScreen(const char* path)
{
    tMLScreen* screen = tMLScreen::Find(path, false);
    if (screen)
        screen->DropRef();
    return screen;
}

// Only sets flags; the refresh and layout happen in the screen's next Update. Returns false when
// the screen is not found.
bool MenuLib_RefreshScreen(const char* path)
{
    tMLScreen* screen = MenuLib_FindScreen(path);
    if (screen)
        screen->AddRefreshFlags(tMLScreen::kRefreshOnce | tMLScreen::kLayoutOnce);
    return screen != nullptr;
}

void tMLScreen::Load(uint32_t flags)
{
    // A refused load leaves the screen as it was, and must not reach MLXML_EndScreenLoad, which
    // pairs with a successful begin.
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
    // Cleared so that a root left from an earlier load is not mistaken for one set by this
    // document.
    m_root = nullptr;
    char path[160];
    std::snprintf(path, sizeof path, "Screens/%s.xml", GetName());
    {
        tMLXML xml;
        xml.Load(path, (flags & 1) != 0, nullptr, this);
    }
    // If the document set no root, the control named "croot" is taken, then "cscreen". Without a
    // group of its own the screen skips this and may stay without a root.
    if (!m_root && own) {
        tMLBaseControl* root = tMLBaseControl::Find("croot", false);
        if (!root)
            root = tMLBaseControl::Find("cscreen", false);
        m_root = root;
    }
    MLXML_EndScreenLoad();
    // Loads can nest, so the include cache is freed only once the outermost load has ended.
    if (MLXML_ScreenLoadNesting() == 0)
        MLXML_FreeIncludeCache();
    if (saved)
        PXAssetPool_SetCurrentGroup(saved);
    SetFlags(kReady);
}

void tMLScreen::Update()
{
    // A frozen screen keeps its pending one-time flags, which are acted on in the first Update
    // after it thaws.
    if (m_refresh & kFrozen)
        return;
    const bool force = (m_refresh & (kRefreshAlways | kRefreshOnce)) != 0;
    if (force)
        ++m_reads;
    // Cleared before the controls refresh, so a refresh requested meanwhile survives to the next
    // Update.
    m_refresh &= ~kRefreshOnce;
    if (m_root) {
        // Visibility changes during the refresh ask this screen for a layout.
        tMLScreen* outer = MLControl_GetRefreshingScreen();
        MLControl_SetRefreshingScreen(this);
        m_root->Refresh(force);
        MLControl_SetRefreshingScreen(outer);
    }
    // Tested after the refresh, so a layout requested by a visibility change is done in this same
    // Update. The flag is cleared before Layout, which lets a request made during the layout stand
    // for the next one.
    if (m_refresh & (kLayoutAlways | kLayoutOnce)) {
        m_refresh &= ~kLayoutOnce;
        ++m_layouts;
        if (m_root) {
            // A root without a size takes the canvas's: 0, 0, 640, 480 gives 640 by 480. The size
            // is stored, so later layouts see it as given.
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

// Draws the root at full alpha and in white. The previous refreshing screen is put back
// afterwards, so a draw nested in another screen's work does not disturb it.
void tMLScreen::Draw()
{
    if (!m_root || (m_refresh & kFrozen))
        return;
    // Drawing asks this screen for layouts (transitions) and reads its
    // highlight (scroll bars); slot 0's scrolled list draws its part as over.
    tMLScreen* outer = MLControl_GetRefreshingScreen();
    MLControl_SetRefreshingScreen(this);
    m_root->Draw(GetActiveScroll(0), 255, 0xFFFFFFFFu);
    MLControl_SetRefreshingScreen(outer);
}
