// Pop-up levels over the current screen: opening and placing drop-downs and
// sub-menus against their anchors, closing chains of them (writing the
// chosen id into the "menu" control that opened them), the buttons while a
// level is open, and tool tips.

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLDataType.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PXAsset.h"
#include "PXFont.h"
#include "PXSysServices.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One open pop-up. The level owns a reference to its root from opening until closing or reset, but
// takes none for the anchor. A chained level closes together with the levels stacked on it.
struct tMLPopupLevel {
    tMLBaseControl* root = nullptr;
    tMLBaseControl* anchor = nullptr;
    bool chained = false;
    int32_t transition = -1;
};
// Index 0 stands for the screen; levels 1-9 are pop-ups.
tMLPopupLevel g_mlPopupLevels[kMLMaxPopupLevels + 1];
// Also the index of the topmost level; 0 means that only the screen is there.
int32_t g_mlPopupCount = 0;
uint32_t g_mlPopupOpenTime = 0;

// The owner can stay set while no tip is open: ExpireToolTip keeps it to remember whose tip has
// run out.
struct tMLPopupToolTip {
    bool open = false;
    tMLBaseControl* owner = nullptr;
    uint32_t openTime = 0;
    int32_t level = 0;
};
tMLPopupToolTip g_mlPopupToolTip;
// Tool-tip texts naming functions or boxes are followed this many rounds.
constexpr int32_t kMLPopupToolTipRounds = 4;
constexpr int32_t kMLPopupToolTipMaxWidth = 300;
constexpr uint32_t kMLPopupToolTipLifeMs = 10000;

// The canvas in the coordinates the controls draw in: screen roots start at
// its top-left corner.
void MLPopupCanvas(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    int32_t c[4];
    // The layout is centred on the origin: -320, -240, 320, 240 becomes 0, 0, 640, 480.
    MenuLib_GetLayout(c);
    *left = 0;
    *top = 0;
    *right = c[2] - c[0];
    *bottom = c[3] - c[1];
}

// Limits the menu's height to a room by turning its vertical scrolling on.
void MLPopupLimit(tMLBaseControl* menu, int32_t room)
{
    if (menu->m_flags2 & tMLBaseControl::kVScrollAuto)
        menu->SetVScroll(true, false);
    menu->SetFlag2(tMLBaseControl::kVScrollOn, true);
    const int32_t inset = menu->GetStyle() ? menu->GetStyle()->m_insetV : 0;
    // The room is for the whole menu, so the inset comes off: 200 with an inset of 10 leaves 190
    // to scroll in.
    menu->m_scrollHeight = int16_t(std::max(0, room - inset));
    // The new layout updates the menu's height, which MenuLib_PlacePopup reads again afterwards.
    menu->Layout();
}

// Menus (kind 10) are the roots whose choices write back.
constexpr int32_t kMLPopupMenuKind = 10;
bool MLPopupIsMenuRoot(const tMLBaseControl* c)
{
    return c && c->GetKind() == kMLPopupMenuKind;
}

// The control of data type "menu" above a control (itself included).
tMLBaseControl* MLPopupMenuControlAbove(tMLBaseControl* c)
{
    // Looked up on the first call and then kept, so the "menu" type has to be registered before
    // that.
    static const int32_t menuType = tMLBaseControl::tDataType::FindByName("menu");
    for (; c; c = c->GetParent())
        if (c->m_dataType == menuType)
            return c;
    return nullptr;
}

}  // namespace

int32_t MenuLib_GetPopupCount()
{
    return g_mlPopupCount;
}

int32_t MenuLib_GetNavigationLevel()
{
    // The tool tip's level takes no highlight.
    const bool tip = g_mlPopupToolTip.open && g_mlPopupToolTip.level == g_mlPopupCount;
    // With two levels open and the tip as the second, navigation works on level 1.
    return g_mlPopupCount - (tip ? 1 : 0);
}

tMLBaseControl* MenuLib_GetPopupRoot(int32_t level)
{
    // Level 0, the screen, gives null like any other level that is not open.
    return level >= 1 && level <= g_mlPopupCount ? g_mlPopupLevels[level].root : nullptr;
}

tMLBaseControl* MenuLib_GetLevelAnchor(int32_t level)
{
    return level >= 1 && level <= g_mlPopupCount ? g_mlPopupLevels[level].anchor : nullptr;
}

bool MenuLib_IsInPopup(const tMLBaseControl* control)
{
    for (const tMLBaseControl* c = control; c; c = c->GetParent())
        for (int32_t l = 1; l <= g_mlPopupCount; ++l)
            if (g_mlPopupLevels[l].root == c)
                return true;
    return false;
}

// Drops all levels and their references without moving highlights, writing values or playing
// sounds, unlike MenuLib_ClosePopups.
void MenuLib_ResetPopups()
{
    for (int32_t l = g_mlPopupCount; l >= 1; --l) {
        if (g_mlPopupLevels[l].root)
            g_mlPopupLevels[l].root->DropRef();
        g_mlPopupLevels[l] = tMLPopupLevel{};
    }
    g_mlPopupCount = 0;
    g_mlPopupToolTip = tMLPopupToolTip{};
}

// Sets the menu's position on the canvas and returns the transition that fits the side it ended up
// on, which can differ from the placement asked for. Placement 1 is above the anchor, 2 below, 3
// left and 4 right; 0 and 5 centre the menu.
int32_t MenuLib_PlacePopup(tMLBaseControl* menu, tMLBaseControl* anchor, int32_t placement,
                           tMLBaseControl* otherAnchor, int32_t minWidth)
{
    if (!menu)
        return -1;
    // The other anchor, when given, replaces the first one for style and position alike.
    tMLBaseControl* g = otherAnchor ? otherAnchor : anchor;
    int32_t left, top, right, bottom;
    MLPopupCanvas(&left, &top, &right, &bottom);
    const int32_t width = right - left, height = bottom - top;
    if (placement < 0) {
        const tMLStyle* st = g ? g->GetStyle() : nullptr;
        // Bits 2 to 4 of the style flags hold the placement: 0x0C gives 3. Where the style has
        // none, -2 falls back to below the anchor.
        const int32_t p = st ? int32_t((st->m_flags >> 2) & 7u) : 0;
        placement = placement == -2 && p == 0 ? 2 : p;
    }
    // Automatic scrolling is turned off first, so the layout yields the menu's natural height;
    // MLPopupLimit turns it on again if the room is too small.
    if (menu->m_flags2 & tMLBaseControl::kVScrollAuto)
        menu->SetVScroll(false, false);
    menu->Refresh(true);
    int32_t x = left, y = top, transition = placement;
    if (placement == 0 || placement == 5 || !g) {
        transition = placement == 0 ? 0 : -1;
        menu->Layout();
        x = left + (width - menu->m_width) / 2;
        y = top + (height - menu->m_height) / 2;
    } else {
        int32_t x0 = g->GetLeftIn(nullptr), y0 = g->GetTopIn(nullptr);
        int32_t x1 = x0 + g->m_width, y1 = y0 + g->m_height;
        for (tMLBaseControl* c = g; c; c = c->GetParent())
            if (c->GetStyle() && (c->GetStyle()->m_flags & tMLStyle::kCentreOnHighlight)) {
                // The anchor's span is moved to the middle of the canvas at about the same height,
                // and the menu is then placed against that span.
                const int32_t h = (y1 - y0) / 2, mid = top + height / 2;
                y0 = mid - h;
                y1 = mid + h;
                break;
            }
        if (placement == 1 || placement == 2) {
            // The width has to be set before the layout: a drop-down gets at least its anchor's
            // width.
            menu->m_initialWidth = int16_t(std::max(minWidth, int32_t(g->m_width)));
            menu->Layout();
            x = x0;
        } else {
            menu->m_initialWidth = -1;
            menu->Layout();
            const int32_t w = menu->m_width;
            if (placement == 3) {
                if (x0 - w >= left)
                    x = x0 - w;
                else if (x1 + w <= right)
                    x = x1, transition = 4;
                else
                    x = left;
            } else {
                // On a canvas 640 wide, an 80 wide menu beside an anchor from 500 to 600 would end
                // at 680, so it flips to the left at 420 with transition 3. If neither side has
                // room it rests against the canvas edge.
                if (x1 + w <= right)
                    x = x1;
                else if (x0 - w >= left)
                    x = x0 - w, transition = 3;
                else
                    x = right - w;
            }
        }
        const int32_t h = menu->m_height;
        // Tries under the anchor, then over it, and otherwise cuts the menu to the larger side.
        // With a canvas 480 high, an anchor from 200 to 220 and a menu of 300, neither side fits;
        // there are 260 below against 200 above, so the menu starts at 220 and scrolls within 260.
        auto below = [&](bool fromSecondLine) {
            if (!fromSecondLine && y1 + h <= bottom) {
                y = y1;
            } else if (y0 - h >= top) {
                y = y0 - h;
                transition = 1;
            } else if (y0 - top > bottom - y1) {
                y = top;
                transition = 1;
                MLPopupLimit(menu, y0 - top);
            } else if (y0 - top == bottom - y1) {
                y = y0;
                MLPopupLimit(menu, bottom - y0);
            } else {
                y = y1;
                MLPopupLimit(menu, bottom - y1);
            }
        };
        if (placement == 1) {
            if (y0 - h >= top) {
                y = y0 - h;
            } else if (y1 + h <= bottom) {
                y = y1;
                transition = 2;
                MLPopupLimit(menu, bottom - y1);
            } else {
                transition = 2;
                below(true);
            }
        } else if (placement == 2) {
            below(false);
        } else {
            // Beside the anchor the tops are aligned if that fits. Otherwise the bottoms are
            // aligned when there is more room above, then the menu is pushed up to the canvas
            // bottom, and one higher than the canvas scrolls at full height.
            if (y0 + h <= bottom)
                y = y0;
            else if (y0 - top > bottom - y0 && y1 - h >= top)
                y = y1 - h;
            else if (h <= height)
                y = bottom - h;
            else {
                y = top;
                MLPopupLimit(menu, height);
            }
        }
    }
    // A menu at least as wide as the canvas keeps its x, as moving it would push its left edge
    // out.
    if (x + menu->m_width > right && menu->m_width < width)
        x = right - menu->m_width;
    if (y + menu->m_height > bottom)
        y = top + (height - menu->m_height) / 2;
    // The level's root is drawn as a root at its own position.
    menu->m_posX = int16_t(x);
    menu->m_posY = int16_t(y);
    return transition;
}

// Returns false, with nothing opened, for a null menu or a full table. A silent opening, as used
// for tool tips, plays no cue and leaves highlight and anchor state alone.
bool MenuLib_OpenPopup(int32_t slot, tMLBaseControl* menu, tMLBaseControl* anchor, int32_t placement,
                       tMLBaseControl* otherAnchor, int32_t minWidth, bool chained, bool silent)
{
    if (!menu)
        return false;
    if (g_mlPopupCount >= kMLMaxPopupLevels)
        return false;  // the slots' tables hold the screen and nine levels
    // A tip that is the topmost level is closed here, so the menu takes its index instead of
    // stacking on it.
    if (!MenuLib_IsToolTipOpen() || g_mlPopupToolTip.level != g_mlPopupCount + 1)
        MenuLib_DismissToolTip();
    // A level's menu has to be a root of its own, since its position is then taken as a canvas
    // position.
    if (menu->GetParent())
        menu->Unlink();
    menu->m_scroll = 0;
    if (!silent)
        MenuLib_PlayCue("OpenMenu");
    const int32_t transition = MenuLib_PlacePopup(menu, anchor, placement, otherAnchor, minWidth);
    g_mlPopupOpenTime = PXSys_GetTime();
    tMLPopupLevel& level = g_mlPopupLevels[++g_mlPopupCount];
    level = tMLPopupLevel{};
    level.root = menu;
    // Released by MenuLib_ClosePopups or MenuLib_ResetPopups.
    menu->AddRef();
    level.anchor = anchor;
    level.chained = chained;
    level.transition = transition;
    tMLScreen* screen = MenuLib_GetCurrentScreen();
    if (!silent && screen) {
        // Low state bits of 3 are left as they are; any other value becomes 2, which closing the
        // level turns into 1.
        if (anchor && (anchor->m_state & 3) != 3)
            anchor->m_state = uint8_t((anchor->m_state & ~3) | 2);
        tMLBaseControl* def = menu->FindDefaultCursor(slot);
        // The default is null when nothing in the menu takes a highlight.
        screen->SetHighlight(slot, 5, def, -1, true);
        if (def)
            def->ScrollIntoView(nullptr, false);
    }
    return true;
}

// Closes the topmost level and, with closeAll, goes on while the level then on top is chained.
// With level 1 plain and levels 2 and 3 chained, it closes 3 and 2 and leaves 1 open.
void MenuLib_ClosePopups(bool closeAll, bool writeValue, int32_t value, bool silent)
{
    g_mlPopupOpenTime = PXSys_GetTime() - 500;
    if (g_mlPopupCount > 0 && !silent)
        MenuLib_PlayCue("BackAMenu");
    tMLScreen* screen = MenuLib_GetCurrentScreen();
    do {
        if (g_mlPopupCount == 0)
            break;
        // The entry is copied because root and anchor are still needed below, while the table and
        // count must already show the level as gone when the highlights change.
        tMLPopupLevel level = g_mlPopupLevels[g_mlPopupCount];
        g_mlPopupLevels[g_mlPopupCount] = tMLPopupLevel{};
        --g_mlPopupCount;
        if (g_mlPopupToolTip.open && g_mlPopupToolTip.level == g_mlPopupCount + 1)
            g_mlPopupToolTip = tMLPopupToolTip{};
        if (screen) {
            // Each slot whose highlight was inside the closed menu returns to the anchor. Slot 0
            // also does so when it has no highlight at all.
            for (int32_t s = 0; s < tMLScreen::kSlots; ++s) {
                tMLBaseControl* h = screen->GetHighlight(s);
                bool inside = false;
                for (tMLBaseControl* c = h; c; c = c->GetParent())
                    inside = inside || c == level.root;
                if (inside || (!h && s == 0))
                    screen->SetHighlight(s, 2, level.anchor, -1, true);
            }
            if (level.anchor && (level.anchor->m_state & 3) == 2)
                level.anchor->m_state = uint8_t((level.anchor->m_state & ~3) | 1);
        }
        // Searched after the highlight has returned to the anchor, since the search starts from
        // slot 0's highlight. In a chain, the "menu" control may therefore be found only once an
        // outer level has closed.
        tMLBaseControl* opener = screen ? MLPopupMenuControlAbove(screen->GetHighlight(0)) : nullptr;
        if (writeValue && opener && MLPopupIsMenuRoot(level.root)) {
            // The "menu" control the chain was opened from takes the value.
            tPXVars* vars = nullptr;
            if (tPXVars::tEntry* e = opener->GetDataVariable(&vars))
                if (e->Type() == tPXVars::kInt && vars->Values() && e->offset >= 0 && e->offset < vars->TotalWords()) {
                    // Written only for an integer variable whose offset lies inside the value
                    // table; otherwise the choice is dropped.
                    vars->Values()[e->offset] = uint32_t(value);
                    if (tMLScreen* s = MenuLib_FindScreenOf(opener))
                        s->AddRefreshFlags(tMLScreen::kRefreshOnce | tMLScreen::kLayoutOnce);
                }
        }
        // Released last, because the root is still compared and queried above and this may be its
        // final reference.
        if (level.root)
            level.root->DropRef();
    } while (closeAll && g_mlPopupCount > 0 && g_mlPopupLevels[g_mlPopupCount].chained);
}

void tMLScreen::HandleMenuButtons(int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    tMLMenuManager* m = tMLMenuManager::Get();
    const uint32_t held = m->GetSlotHeld(slot);
    const uint32_t pressed = m->GetSlotPressed(slot);
    tMLBaseControl* h = m_highlight[slot];
    // While the button is held, the control is only shown as pressed. The action below runs once
    // the bit is gone from held but still set in pressed.
    if (held & 0x400000) {
        if (h && (h->m_state & 3) != 3)
            h->m_state = uint8_t((h->m_state & ~3) | 2);
        return;
    }
    if (!(pressed & 0x400000)) {
        if ((pressed & 0x40) && h) {
            h->RunAction(slot, nullptr, kMLActionInfo);
        } else if (pressed & 0x800000) {
            const int32_t n = g_mlPopupCount;
            // With no pop-up open this reads entry 0, whose anchor stays null.
            tMLBaseControl* opener = g_mlPopupLevels[n].anchor;
            // The whole chain closes only from level 2 upwards and when its opener selects on
            // highlight; otherwise a single level closes.
            MenuLib_ClosePopups(n > 1 && opener && opener->SelectsOnHighlight(), false, 0, false);
        }
        return;
    }
    if (!h)
        return;
    if ((h->m_state & 3) != 3)
        h->m_state = uint8_t((h->m_state & ~3) | 1);
    const int32_t n = g_mlPopupCount;
    // Read before the close below clears the entry. On the screen itself it is null.
    tMLBaseControl* levelRoot = g_mlPopupLevels[n].root;
    // A chained level's choice closes the chain, writing the item's id into
    // the "menu" control that opened it.
    if (g_mlPopupLevels[n].chained)
        MenuLib_ClosePopups(true, MLPopupIsMenuRoot(levelRoot), h->m_selectFnParam, true);
    // Held bit 0x02 suppresses the action, though a chained level has closed by now.
    if (!(held & 0x02)) {
        // The item's own action comes first; if it has none, the menu root's action runs with the
        // item as the other control.
        if (!h->RunAction(slot, h, kMLActionActivate) && levelRoot)
            levelRoot->RunAction(slot, h, kMLActionActivate);
    }
}

// Tool tips.

bool MenuLib_IsToolTipOpen()
{
    return g_mlPopupToolTip.open;
}

tMLBaseControl* MenuLib_GetToolTipOwner()
{
    return g_mlPopupToolTip.owner;
}

void MenuLib_DismissToolTip()
{
    if (g_mlPopupToolTip.open) {
        const int32_t level = g_mlPopupToolTip.level;
        g_mlPopupToolTip.open = false;
        // The pop-up level is closed only if the tip is on top, so that a menu opened over it is
        // not closed by mistake.
        if (level == g_mlPopupCount)
            MenuLib_ClosePopups(false, false, 0, true);
    }
    // Owner and tip text are cleared even when no tip was open.
    g_mlPopupToolTip.owner = nullptr;
    if (tMLGlobalDS* ds = MenuLib_GetGlobalDS())
        ds->SetToolTip("");
}

void MenuLib_ExpireToolTip()
{
    if (!g_mlPopupToolTip.open)
        return;
    tMLScreen* screen = MenuLib_GetCurrentScreen();
    // Only slot 0's highlight counts; once it leaves the owner, the tip goes regardless of its
    // age.
    if (screen && screen->GetHighlight(0) != g_mlPopupToolTip.owner) {
        MenuLib_DismissToolTip();
    } else if (PXSys_TimeDiff(g_mlPopupToolTip.openTime, PXSys_GetTime()) > kMLPopupToolTipLifeMs) {
        // Gone for good while the highlight stays: the owner is kept, so the
        // same control's tip does not open again a second later.
        tMLBaseControl* owner = g_mlPopupToolTip.owner;
        MenuLib_DismissToolTip();
        g_mlPopupToolTip.owner = owner;
    }
}

void tMLMenuManager::DismissToolTip()
{
    MenuLib_DismissToolTip();
}

// Takes the control's sub text, follows names of functions or boxes, and opens the outcome below
// the control as a silent pop-up. With neither text nor box, the whole tip state is cleared, the
// owner included.
void tMLScreen::ShowToolTip(tMLBaseControl* control)
{
    if (!control)
        return;
    g_mlPopupToolTip.owner = control;
    g_mlPopupToolTip.openTime = PXSys_GetTime();
    // Copied before the action runs, so a sub text changed by that action is not picked up in this
    // call.
    std::string text = control->GetSubText() ? control->GetSubText() : "";
    control->RunAction(-1, nullptr, kMLActionToolTip);
    tMLBaseControl* box = nullptr;
    tMLGlobalDS* ds = MenuLib_GetGlobalDS();
    // A text naming a function (which may set a new text) or a box is
    // followed a few rounds; two functions naming each other stop there.
    for (int32_t round = 0; round < kMLPopupToolTipRounds && !text.empty() && (text[0] == '/' || text[0] == '\\');
         ++round) {
        if (tMLActionFunc* f = tMLActionFunc::Find(text.c_str(), false)) {
            f->DropRef();
            // Emptied before the call, so a function that sets no text yields an empty one and no
            // tip appears.
            if (ds)
                ds->SetToolTip("");
            MLFunc_Call(f, control, nullptr, kMLActionToolTip, -1);
            const std::string next = ds && ds->GetToolTip() ? ds->GetToolTip() : "";
            if (next == text)
                break;
            text = next;
            continue;
        }
        if (tPXAsset* a = PXAssetPool_GetAsset(text.c_str(), kMLControlCode, false)) {
            // The reference is returned at once; OpenPopup takes its own for as long as the box is
            // open.
            a->DropRef();
            box = static_cast<tMLBaseControl*>(a);
            text.clear();
        }
        // A box has been found, or the name is neither function nor box and is used as plain text.
        break;
    }
    if (text.empty() && !box) {
        g_mlPopupToolTip = tMLPopupToolTip{};
        if (ds)
            ds->SetToolTip("");
        return;
    }
    int32_t minWidth = 0;
    if (!box) {
        if (ds)
            ds->SetToolTip(text.c_str());
        const bool multi = int32_t(text.size()) > kMLToolTipSingleLine;
        // The boxes are controls of the root document, beside its screens.
        const char* path = multi ? "//MenuLib/Main/CToolTipBoxML" : "//MenuLib/Main/CToolTipBox";
        tPXAsset* a = PXAssetPool_GetAsset(path, kMLControlCode, false);
        if (!a)
            return;
        a->DropRef();
        box = static_cast<tMLBaseControl*>(a);
        if (multi)
            minWidth = std::min(MLStyle_MeasureText(box->GetStyle(), text.c_str()) / 3, kMLPopupToolTipMaxWidth);
    }
    box->Refresh(true);
    // Fails when all levels are taken; the tip then does not count as open.
    if (MenuLib_OpenPopup(0, box, control, 2, nullptr, minWidth, false, true)) {
        g_mlPopupToolTip.open = true;
        // Set again because OpenPopup dismisses the previous tip, which clears the owner stored
        // above.
        g_mlPopupToolTip.owner = control;
        g_mlPopupToolTip.level = g_mlPopupCount;
    }
}

// Gives 0 for a missing or single-line text. A longer one gets a third of its measured width, at
// most 300: 600 gives 200, while 1200 is capped at 300.
int32_t MenuLib_GetToolTipMinWidth(const char* text, tMLBaseControl* box)
{
    if (!text || int32_t(std::strlen(text)) <= kMLToolTipSingleLine)
        return 0;
    return std::min(MLStyle_MeasureText(box ? box->GetStyle() : nullptr, text) / 3, kMLPopupToolTipMaxWidth);
}
