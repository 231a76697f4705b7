// Menus, menu items, hooks controls, tabs, tab containers, the load
// progress, and the factory making each control kind's class.

#include "MenuLib/MLMenuControls.h"

#include "MenuLib/MLScreen.h"
#include "MenuLib/MLControl3.h"
#include "MenuLib/MLVideo.h"
#include "MenuLib/MLSlider.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLTable.h"
#include "PXAsset.h"

#include <chrono>
#include <cstring>

// Creates menu controls by kind, gives several kinds their own styling, measuring and drawing, and
// keeps a small progress record. MLControl_New picks the class for a kind, and the CreateInstance
// methods go back through it with their own kind. A menu or tab container puts itself in a
// file-level pointer while its base-class pass runs, and items and tabs reached in that pass read
// the pointer to choose a style from their owner's table. The former pointer is put back
// afterwards, so passes may nest but must not run concurrently.
tMLScreen* MenuLib_GetCurrentScreen();

namespace {

// The menu whose item styles apply and the alternation bit (not saved).
tMLMenu* g_mlMenuCurrent = nullptr;
int32_t g_mlMenuAlternate = 0;
// The tab container being laid out or drawn.
tMLTabContainer* g_mlTabContainer = nullptr;

// The three values are independent: current is kept as it was given and is not mapped into the
// start to end range.
struct tMLProgressRecord {
    int32_t start = 0, end = 100, current = 0;
};
tMLProgressRecord g_mlProgress;

// The pool gets the full path but the control is named by its last part, so "a/b/main" makes a
// control called "main". The path must not be null, since strrchr reads it.
template <class T>
tMLBaseControl* MLMenuNew(const char* path, tMLStyle* style)
{
    const char* slash = std::strrchr(path, '/');
    T* c = new T(slash ? slash + 1 : path, style);
    // The reference is added only after the pool accepts the control, so a refused one is simply
    // deleted and the caller gets null.
    if (!PXAssetPool_AddToGroup(c, path)) {
        delete c;
        return nullptr;
    }
    c->AddRef();
    return c;
}

}  // namespace

// The bits go to the screen being refreshed if there is one, otherwise to the current screen. With
// neither, they are dropped.
void MLControl_AddScreenRefresh(uint32_t bits)
{
    if (tMLScreen* s = MLControl_GetRefreshingScreen())
        s->AddRefreshFlags(bits);
    else if (tMLScreen* cur = MenuLib_GetCurrentScreen())
        cur->AddRefreshFlags(bits);
}

tMLBaseControl* MLControl_New(const char* path, int32_t kind, tMLStyle* style)
{
    tMLBaseControl::Type();
    switch (kind) {
    case tMLTable::kKind:
        return MLMenuNew<tMLTable>(path, style);
    case tMLTableR::kKind:
        return MLMenuNew<tMLTableR>(path, style);
    case tMLTableD::kKind:
        return MLMenuNew<tMLTableD>(path, style);
    case tMLTab::kKind:
        return MLMenuNew<tMLTab>(path, style);
    case tMLTabContainer::kKind:
        return MLMenuNew<tMLTabContainer>(path, style);
    case tMLMenu::kKind:
        return MLMenuNew<tMLMenu>(path, style);
    case tMLMenuItem::kKind:
        return MLMenuNew<tMLMenuItem>(path, style);
    case tMLHooks::kKind:
        return MLMenuNew<tMLHooks>(path, style);
    case tMLSlider::kKind:
        return MLMenuNew<tMLSlider>(path, style);
    case tMLControl3::kKind:
        return MLMenuNew<tMLControl3>(path, style);
    case tMLVideo::kKind:
        return MLMenuNew<tMLVideo>(path, style);
    default: {
        // A kind without a case above uses the plain control that Find returns for the path, and a
        // null result is passed on to the caller.
        tMLBaseControl* c = tMLBaseControl::Find(path, true);
        if (c) {
            // The mask clears the top four bits first, so the new kind is not mixed with one
            // already stored there.
            c->m_flags2 = (c->m_flags2 & 0x0FFFFFFFu) | (uint32_t(kind) << tMLBaseControl::kKindShift);
            c->Init(style);
        }
        return c;
    }
    }
}

// ---------------------------------------------------------------------------

tMLMenu::tMLMenu(const char* name, tMLStyle* style) : tMLBaseControl(name, style, kKind) {}

tMLBaseControl* tMLMenu::CreateInstance(const char* name)
{
    return MLControl_New(name, kKind, nullptr);
}

void tMLMenu::CopyFrom(const tMLBaseControl& other)
{
    tMLBaseControl::CopyFrom(other);
    // Copies the table byte for byte, so both menus point to the same styles and no reference is
    // taken here. A source that is not a menu leaves the table as it was.
    if (const auto* m = dynamic_cast<const tMLMenu*>(&other))
        std::memcpy(m_styles, m->m_styles, sizeof m_styles);
}

int32_t tMLMenu::MeasureWidth()
{
    tMLMenu* saved = g_mlMenuCurrent;
    // Items pick their style while they are measured, so the menu must be current, and the
    // alternation back at its first state, before the base call.
    g_mlMenuCurrent = this;
    g_mlMenuAlternate = 0;
    const int32_t w = tMLBaseControl::MeasureWidth();
    g_mlMenuCurrent = saved;
    return w;
}

namespace {

// The first shown menu item from `c` on: `c`, its children, then its
// following siblings and theirs, depth first, that `wanted` accepts.
template <class Pred>
tMLBaseControl* MLMenuFindItem(tMLBaseControl* c, const Pred& wanted)
{
    for (; c; c = c->GetNext()) {
        // The skip comes before the descent, so a hidden control takes its whole subtree out of
        // the search.
        if (!c->IsShown())
            continue;
        if (c->GetKind() == tMLMenuItem::kKind && wanted(c))
            return c;
        if (tMLBaseControl* found = MLMenuFindItem(c->GetChild(), wanted))
            return found;
    }
    return nullptr;
}

// The item whose key is `key`: items in a table row answer to the row's
// index, and the rest of that row is passed over when it does not match.
tMLBaseControl* MLMenuItemByKey(tMLBaseControl* menu, int32_t key)
{
    if (!menu)
        return nullptr;
    // Refreshed before the walk starts, because the children are read directly from here on.
    menu->Refresh(true);
    tMLBaseControl* from = menu->GetChild();
    // The test accepts everything, so each turn stops at the next shown item and the key is
    // compared below.
    while (tMLBaseControl* item = MLMenuFindItem(from, [](tMLBaseControl*) { return true; })) {
        tMLBaseControl* row = item->FindTableRow();
        tMLBaseControl* keyed = row ? row : item;
        if (keyed->m_selectFnParam == key)
            return item;
        // The walk goes on after the row (or the item), never leaving the
        // menu: a row the whole menu stands in is passed over item by item.
        bool inside = false;
        for (tMLBaseControl* p = keyed->GetParent(); p && !inside; p = p->GetParent())
            inside = p == menu;
        tMLBaseControl* next = inside ? keyed : item;
        // The search only goes down and along siblings, so after a last sibling the walk climbs to
        // the nearest ancestor that has another one. Reaching the menu ends it.
        while (next && next != menu && !next->GetNext())
            next = next->GetParent();
        from = next && next != menu ? next->GetNext() : nullptr;
    }
    return nullptr;
}

}  // namespace

// Callers must tell two results apart: an empty string means no item has the key, null means the
// item was found but has no text.
const char* tMLMenu::GetItemText(tMLBaseControl* menu, int32_t key)
{
    const tMLBaseControl* item = MLMenuItemByKey(menu, key);
    if (!item)
        return "";
    return item->HasText() ? item->GetText() : nullptr;
}

// Children count from 0, so n = 1 is the second child. A negative n skips the loop and fails the
// final test, and an n past the end runs into null; both give an empty string.
const char* tMLMenu::GetItemChildText(tMLBaseControl* menu, int32_t key, int32_t n)
{
    const tMLBaseControl* item = MLMenuItemByKey(menu, key);
    const tMLBaseControl* child = item ? item->GetChild() : nullptr;
    for (; child && n > 0; --n)
        child = child->GetNext();
    return child && n == 0 ? child->GetText() : "";
}

const char* MLMenu_GetHighlightedItemText(tMLBaseControl* control)
{
    if (!control)
        return "";
    control->Refresh(true);
    // Only the low two bits of m_state decide: 5 & 3 is 1 and matches, 3 does not. The search
    // starts at the control itself, so it can match too, as can its following siblings.
    const tMLBaseControl* item =
        MLMenuFindItem(control, [](tMLBaseControl* c) { return (c->m_state & 3) == 1; });
    return item ? item->GetText() : "";
}

tMLMenuItem::tMLMenuItem(const char* name, tMLStyle* style) : tMLBaseControl(name, style, kKind) {}

tMLBaseControl* tMLMenuItem::CreateInstance(const char* name)
{
    return MLControl_New(name, kKind, nullptr);
}

void tMLMenuItem::CopyFrom(const tMLBaseControl& other)
{
    tMLBaseControl::CopyFrom(other);
    if (const auto* m = dynamic_cast<const tMLMenuItem*>(&other))
        m_subMenu = m->m_subMenu;
}

int32_t tMLMenuItem::MeasureWidth()
{
    if (tMLMenu* menu = g_mlMenuCurrent) {
        // The sub-menu flag and the alternation bit together choose one of four styles. An empty
        // entry leaves the item with the style it already has.
        const int32_t which = m_subMenu ? (g_mlMenuAlternate ? tMLMenu::kItemAltSub : tMLMenu::kItemSub)
                                        : (g_mlMenuAlternate ? tMLMenu::kItemAlt : tMLMenu::kItem);
        if (tMLStyle* s = menu->m_styles[which])
            if (s != GetStyle())
                SetStyle(s, false);
        // Hidden items do not break the alternation.
        if (IsShown())
            g_mlMenuAlternate ^= 1;
    }
    return tMLBaseControl::MeasureWidth();
}

// ---------------------------------------------------------------------------

tMLHooks::tMLHooks(const char* name, tMLStyle* style) : tMLBaseControl(name, style, kKind) {}

tMLBaseControl* tMLHooks::CreateInstance(const char* name)
{
    return MLControl_New(name, kKind, nullptr);
}

void tMLHooks::CopyFrom(const tMLBaseControl& other)
{
    tMLBaseControl::CopyFrom(other);
    if (const auto* h = dynamic_cast<const tMLHooks*>(&other)) {
        m_minHeightFn = h->m_minHeightFn;
        m_minWidthFn = h->m_minWidthFn;
        m_renderFn = h->m_renderFn;
    }
}

namespace {
// The first one set wins, in the order plain function, user function, script. Only the functions
// supply a size; after a script, or with nothing set, the result is 0.
int32_t MLHooksCallSize(tMLSizeFunc* f, tMLBaseControl* c, int32_t value)
{
    if (f->m_fn)
        return f->m_fn(c, value);
    if (f->m_userFn)
        return f->m_userFn(c, value, f->m_user);
    if (!f->GetScript().empty())
        if (tMLScriptCaller call = MLFunc_GetScriptCaller())
            call(f->GetScript().c_str(), c, value, 0, false);
    return 0;
}
}  // namespace

int32_t tMLHooks::GetContentWidth()
{
    // A hook replaces the base measurement entirely, so a returned 0 stands and does not fall back
    // to it.
    return m_minWidthFn ? MLHooksCallSize(m_minWidthFn, this, 0) : tMLBaseControl::GetContentWidth();
}

int32_t tMLHooks::GetContentHeight(int32_t width)
{
    return m_minHeightFn ? MLHooksCallSize(m_minHeightFn, this, width) : tMLBaseControl::GetContentHeight(width);
}

void tMLHooks::DrawContent(uint32_t colour)
{
    // The hook decides whether the normal content follows: a false result from MLFunc_Call ends
    // drawing here, a true one lets the base class draw on top.
    if (m_renderFn && !MLFunc_Call(m_renderFn, this, colour))
        return;
    tMLBaseControl::DrawContent(colour);
}

// ---------------------------------------------------------------------------

tMLTab::tMLTab(const char* name, tMLStyle* style) : tMLBaseControl(name, style, kKind)
{
    m_initialWidth = -1;
}

tMLBaseControl* tMLTab::CreateInstance(const char* name)
{
    return MLControl_New(name, kKind, nullptr);
}

// The first shown tab stays in m_firstPlaced while each later one overwrites m_lastPlaced, so tabs
// A, B, C leave A and C. A single tab is both.
void tMLTab::OnPlaced()
{
    tMLTabContainer* t = g_mlTabContainer;
    if (!t || !IsShown())
        return;
    if (!t->m_firstPlaced)
        t->m_firstPlaced = this;
    t->m_lastPlaced = this;
}

// Nothing is saved here, unlike in the container's own passes. A caller that wants the former
// container back must read it with MLTabContainer_GetDrawing first.
void MLTabContainer_SetDrawing(tMLTabContainer* container)
{
    g_mlTabContainer = container;
}

tMLTabContainer* MLTabContainer_GetDrawing()
{
    return g_mlTabContainer;
}

int32_t tMLTab::Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour)
{
    // The style has to be in place before the base class draws with it.
    ApplyContainerStyle();
    return tMLBaseControl::Draw(activeScroll, transition, colour);
}

void tMLTab::ApplyContainerStyle()
{
    if (tMLTabContainer* t = g_mlTabContainer) {
        // First is tested before last, so a lone tab, which is both, gets the first style.
        const int32_t which = this == t->m_firstPlaced  ? tMLTabContainer::kFirst
                              : this == t->m_lastPlaced ? tMLTabContainer::kLast
                                                        : tMLTabContainer::kNormal;
        tMLStyle* s = t->m_tabStyles[which];
        // Comparing with the present style keeps a settled tab from asking for a new layout on
        // every draw.
        if (s && s != GetStyle()) {
            SetStyle(s, false);
            MLControl_AddScreenRefresh(tMLScreen::kLayoutOnce);
        }
        // The constructor leaves -1 here, so the first draw inside a container changes it and asks
        // for one more layout. Later draws find -100 and ask for nothing.
        if (m_initialWidth != -100) {
            m_initialWidth = -100;
            MLControl_AddScreenRefresh(tMLScreen::kLayoutOnce);
        }
    }
}

tMLTabContainer::tMLTabContainer(const char* name, tMLStyle* style) : tMLBaseControl(name, style, kKind)
{
    m_initialWidth = -100;
}

tMLBaseControl* tMLTabContainer::CreateInstance(const char* name)
{
    return MLControl_New(name, kKind, nullptr);
}

void tMLTabContainer::CopyFrom(const tMLBaseControl& other)
{
    tMLBaseControl::CopyFrom(other);
    if (const auto* t = dynamic_cast<const tMLTabContainer*>(&other))
        std::memcpy(m_tabStyles, t->m_tabStyles, sizeof m_tabStyles);
}

bool tMLTabContainer::ArrangeChildren()
{
    tMLTabContainer* saved = g_mlTabContainer;
    g_mlTabContainer = this;
    // Cleared before the base call so that a tab hidden or gone since the last arrangement does
    // not keep its first or last mark.
    m_firstPlaced = m_lastPlaced = nullptr;
    const bool r = tMLBaseControl::ArrangeChildren();
    g_mlTabContainer = saved;
    return r;
}

int32_t tMLTabContainer::Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour)
{
    tMLTabContainer* saved = g_mlTabContainer;
    // Unlike ArrangeChildren, this keeps the first and last marks, which the tabs need to choose
    // their style while drawing.
    g_mlTabContainer = this;
    const int32_t r = tMLBaseControl::Draw(activeScroll, transition, colour);
    g_mlTabContainer = saved;
    return r;
}

// ---------------------------------------------------------------------------

void MLProgress_SetProgress(int32_t percent)
{
    // Progress only moves forward unless it is restarted: at 40, a 30 is ignored and a 50 is
    // taken, while 0 or less is stored at once. There is no upper limit.
    if (percent <= 0 || percent >= g_mlProgress.current)
        g_mlProgress.current = percent;
}

int32_t MLProgress_GetProgress()
{
    return g_mlProgress.current;
}

void MLProgress_SetPhase(int32_t start, int32_t end)
{
    g_mlProgress.start = start;
    g_mlProgress.end = end;
}

int32_t MLProgress_GetPhaseStart()
{
    return g_mlProgress.start;
}

int32_t MLProgress_GetPhaseEnd()
{
    return g_mlProgress.end;
}

void MLProgress_Tick() {}

uint32_t MLProgress_GetTime()
{
    // The clock starts at the first call, so that call returns about 0. The 32-bit millisecond
    // count wraps after roughly 49.7 days.
    static const auto start = std::chrono::steady_clock::now();
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}
