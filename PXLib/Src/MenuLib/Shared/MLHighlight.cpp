// The players' highlights on the current screen: setting and keeping them,
// moving them by directions, shortcuts, quick-navigation keys and the
// pointer, the select, back and info buttons, hover activation, highlight
// memory, and the menu cues.

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PX2D.h"
#include "PXCursor.h"
#include "PXSnd.h"
#include "PXSysServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Button bits the screens read.
constexpr uint32_t kMLHighlightLeft = 0x01, kMLHighlightRight = 0x02, kMLHighlightUp = 0x04,
                   kMLHighlightDown = 0x08, kMLHighlightInfo = 0x40, kMLHighlightModifier = 0x80,
                   kMLHighlightSelect = 0x400000, kMLHighlightBack = 0x800000;
// A highlighted control with flag 0x40 activates itself after resting this long.
constexpr uint32_t kMLHighlightHoverMs = 1000;
// HandleButtons tests two times against this delay: the time since the slot's last activity and
// the time since the highlight changed. Both must be over it.
constexpr uint32_t kMLHighlightToolTipDelayMs = 1000;
constexpr uint32_t kMLHighlightToolTipLifeMs = 10000;
// Pointer hits need a ray that crosses the screen plane.
constexpr float kMLHighlightMinRayZ = 0.001f;

// Shortcut ids: the pad buttons each stands for (ids 39-54 stand for none,
// higher ids act as none).
constexpr uint32_t kMLHighlightShortcuts[39] = {
    0,        0x3,      0x1,      0x2,      0xC,       0x8,       0x4,      0x10,     0x20,     0x40,
    0x80,     0x100,    0x200,    0x400,    0x800,     0x3000,    0x1000,   0x2000,   0xC000,   0x4000,
    0x8000,   0x10000,  0x20000,  0xC0000,  0x40000,   0x80000,   0x300000, 0x100000, 0x200000, 0x400000,
    0x800000, 0x1000000, 0x2000000, 0x5000, 0xA000,    0x10,      0x20,     0x40,     0x80};

// Input state per player slot that is not tied to a particular screen. All screens share one array
// of these, so a press or a delay carries over when the current screen changes.
struct tMLHighlightSlot {
    // The control on which select went down. It is a bare pointer with no reference held, and
    // SetHighlight clears it when the slot's highlight changes.
    tMLBaseControl* pressAnchor = nullptr;
    // When the highlight last changed or was reset. The hover activation and the tool tip measure
    // their delays from it.
    uint32_t highlightTime = 0;
    // When a direction last had an effect. The cursor is ignored for 500 ms after it.
    uint32_t lastNavigation = 0;
    // Set once a blocked direction has played its cue, so holding the direction does not repeat
    // the sound. A move that works or a shortcut clears it.
    bool noMove = false;
    // Set when the modifier was combined with a direction or with back, so that its own press is
    // not also taken for a tap.
    bool modifierUsed = false;
};
tMLHighlightSlot g_mlHighlightSlots[tMLScreen::kSlots];

// Cues play once the engine has made the sound system.
void MLHighlightDefaultSound(const char* cue)
{
    if (!PXSnd_Exists())
        return;
    if (tPXSnd* snd = PXSnd_GetInstance())
        if (tPXSnd_Handle* h = snd->CreateSingleHandle(cue, 1.0f, 0))
            h->Start();
}
tMLSoundHook g_mlHighlightSound = MLHighlightDefaultSound;

// Back to normal, keeping checked and disabled.
void MLHighlightNormal(tMLBaseControl* c)
{
    // The low two bits hold one of normal 0, highlighted 1, pressed 2 and disabled 3, and the
    // higher bits are left alone. A state of 5 becomes 4, while 7 stays 7 because its low bits say
    // disabled.
    if (c && (c->m_state & 3) != 3)
        c->m_state = uint8_t(c->m_state & ~3);
}

tMLBaseControl* MLHighlightFindByName(tMLBaseControl* c, const char* name)
{
    if (!c)
        return nullptr;
    // The search goes depth first and the first match wins, so of two controls with the same name
    // the one earlier in the tree is found.
    if (std::strcmp(c->GetName(), name) == 0)
        return c;
    for (tMLBaseControl* k = c->GetChild(); k; k = k->GetNext())
        if (tMLBaseControl* f = MLHighlightFindByName(k, name))
            return f;
    return nullptr;
}

// The root counts as inside itself, and a null control is inside nothing.
bool MLHighlightInside(const tMLBaseControl* c, const tMLBaseControl* root)
{
    for (; c; c = c->GetParent())
        if (c == root)
            return true;
    return false;
}

// The tree the slot navigates: the top pop-up level, else the screen.
tMLBaseControl* MLHighlightLevelRoot(tMLScreen* s)
{
    const int32_t n = MenuLib_GetNavigationLevel();
    return n > 0 ? MenuLib_GetPopupRoot(n) : s->GetRoot();
}

}  // namespace

void MenuLib_SetSoundHook(tMLSoundHook hook)
{
    // Null brings back the default sound, so the hook never becomes null through this call.
    g_mlHighlightSound = hook ? hook : MLHighlightDefaultSound;
}

void MenuLib_PlayCue(const char* cue)
{
    if (cue && *cue && g_mlHighlightSound)
        g_mlHighlightSound(cue);
}

tMLScreen* MenuLib_FindScreenOf(tMLBaseControl* control)
{
    if (!control)
        return nullptr;
    // The screen is found by root first. A control in a pop-up has a root of its own and is taken
    // to belong to the current screen. What remains may be a control whose screen is still being
    // refreshed, and that answer can be null.
    tMLBaseControl* root = control->GetRoot();
    tMLMenuManager* m = tMLMenuManager::Get();
    for (int32_t i = 0; i < m->GetScreenCount(); ++i)
        if (m->GetScreen(i)->GetRoot() == root)
            return m->GetScreen(i);
    if (MenuLib_IsInPopup(control))
        return MenuLib_GetCurrentScreen();
    return MLControl_GetRefreshingScreen();
}

namespace {

struct tMLHighlightRequest {
    int32_t slot;
    tMLBaseControl* control;  // held by a reference until applied
    int32_t value;
};
// Filled by MenuLib_QueueHighlight and emptied by MenuLib_ApplyHighlightRequests, in the order of
// the requests.
std::vector<tMLHighlightRequest> g_mlHighlightRequests;

}  // namespace

void MenuLib_QueueHighlight(int32_t slot, tMLBaseControl* control, int32_t value)
{
    // A request is for one slot, so a negative slot is refused here, though SetHighlight reads it
    // as all slots.
    if (!control || slot < 0 || slot >= tMLScreen::kSlots)
        return;
    control->AddRef();
    g_mlHighlightRequests.push_back({slot, control, value});
}

void MenuLib_ApplyHighlightRequests()
{
    std::vector<tMLHighlightRequest> requests;
    // The list is swapped out before it is walked, because setting a highlight runs actions that
    // may queue more. Those go into the emptied list and wait for the next call, and the loop's
    // list does not change under it.
    requests.swap(g_mlHighlightRequests);
    for (const tMLHighlightRequest& r : requests) {
        // A control that left its screen meanwhile takes no highlight.
        if (tMLScreen* screen = r.control->GetParent() ? MenuLib_FindScreenOf(r.control) : nullptr) {
            screen->SetHighlight(r.slot, 7, r.control, r.value, true);
            r.control->ScrollIntoView(nullptr, false);
        }
        // The reference taken at queueing is given back whether or not the highlight was applied.
        r.control->DropRef();
    }
}

tMLBaseControl* tMLScreen::GetActiveScroll(int32_t slot) const
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    // Each pop-up level keeps its own active scroll. Levels deeper than the array share its last
    // entry.
    return m_activeScroll[slot][std::min(MenuLib_GetNavigationLevel(), kLevels - 1)];
}

void tMLScreen::SetPointer(int32_t slot, int32_t x, int32_t y)
{
    if (slot < 0 || slot >= kSlots)
        return;
    m_pointer[slot][0] = int16_t(x);
    m_pointer[slot][1] = int16_t(y);
    // The flag marks a position not yet handled. Navigate clears it when it uses the position, so
    // one call here leads to one hit test.
    m_pointerValid[slot] = true;
}

// Moves the highlight of one slot, or of all slots when the slot is negative, and a null control
// takes it away. The old control hears of the loss first, then its look is reset, then the new
// control is stored, selected and marked, and last the screen's event and the global handler are
// told. Handlers therefore see the new highlight, while the lost-highlight actions still see the
// old one.
void tMLScreen::SetHighlight(int32_t slot, int32_t reason, tMLBaseControl* control, int32_t item, bool resetAnchor)
{
    tMLMenuManager* m = tMLMenuManager::Get();
    const int32_t from = slot < 0 ? 0 : slot, to = slot < 0 ? kSlots - 1 : slot;
    for (int32_t s = from; s <= to && s < kSlots; ++s) {
        tMLBaseControl* old = m_highlight[s];
        // Setting the same control again has no effect at all: no actions, no events and no new
        // highlight time.
        if (old == control)
            continue;
        tMLHighlightSlot& hs = g_mlHighlightSlots[s];
        hs.highlightTime = PXSys_GetTime();
        if (old) {
            old->RunAction(s, nullptr, kMLActionLostHighlight);
            // Ancestors that select along with a highlighted child are told as well, and this
            // pairs with the Select loop for the new control below.
            for (tMLBaseControl* p = old->GetParent(); p; p = p->GetParent())
                if (p->SelectsOnHighlight())
                    p->RunAction(s, nullptr, kMLActionLostHighlight);
        }
        MenuLib_DismissToolTip();
        // The old highlight stays over while another slot holds it.
        auto heldElsewhere = [&](tMLBaseControl* c) {
            // Only slots that have input count, and both their highlight and their pressed control
            // are checked. If players 0 and 1 share a button and player 0 leaves, it keeps its
            // highlighted look.
            for (int32_t o = 0; o < kSlots; ++o)
                if (o != s && m->GetSlotInputMask(o) && (m_highlight[o] == c || g_mlHighlightSlots[o].pressAnchor == c))
                    return true;
            return false;
        };
        if (hs.pressAnchor && !heldElsewhere(hs.pressAnchor))
            MLHighlightNormal(hs.pressAnchor);
        if (old && !heldElsewhere(old))
            MLHighlightNormal(old);
        hs.pressAnchor = nullptr;
        // The active scroll belonged to the old highlight. A caller that wants to keep one must
        // store it again after this call, as Navigate does.
        m_activeScroll[s][std::min(MenuLib_GetNavigationLevel(), kLevels - 1)] = nullptr;
        // The pending highlight follows the real one here, so callers that need a different one
        // must set it afterwards.
        m_highlight[s] = m_pending[s] = control;
        // A slot without input still stores the highlight and fires the events, but the control is
        // neither selected nor marked.
        if (control && m->GetSlotInputMask(s)) {
            // Only a positive item picks a link. The usual -1 and 0 leave the control's link as it
            // is.
            if (item != 0 && item > 0)
                control->SelectLink(item);
            control->Select(s, true);
            for (tMLBaseControl* p = control->GetParent(); p; p = p->GetParent())
                if (p->SelectsOnHighlight())
                    p->Select(s, true);
            // Only a normal control turns highlighted. One that another slot is pressing keeps its
            // pressed look, and a disabled one stays disabled.
            if ((control->m_state & 3) == 0)
                control->m_state = uint8_t((control->m_state & ~3) | 1);
            if (resetAnchor)
                ResetAnchor(s, true, true);
        }
        // The slot number travels inside the pointer argument, so handlers must convert it back to
        // an integer and not follow it.
        FireEvent(kMLEventPreRender2D, reason, control, reinterpret_cast<void*>(intptr_t(s)));
        if (tMLScreenEventFunc* global = MenuLib_GetGlobalEventHandler(kMLEventPreRender2D))
            MLFunc_Call(global, this, reason, control, reinterpret_cast<void*>(intptr_t(s)));
    }
}

// The anchor is the point from which directional moves look for a neighbour, and it is set to the
// highlight's centre. A control at left 100 with width 40 gives an x of 120. Each axis is set only
// on request, and slots without a highlight keep their old anchor.
void tMLScreen::ResetAnchor(int32_t slot, bool x, bool y)
{
    const int32_t from = slot < 0 ? 0 : slot, to = slot < 0 ? kSlots - 1 : slot;
    for (int32_t s = from; s <= to && s < kSlots; ++s) {
        tMLBaseControl* h = m_highlight[s];
        if (!h)
            continue;
        if (x)
            m_anchor[s][0] = int16_t(h->GetLeftIn(nullptr) + h->m_width / 2);
        if (y)
            m_anchor[s][1] = int16_t(h->GetTopIn(nullptr) + h->m_height / 2);
    }
}

void tMLScreen::ResetHighlight(int32_t slot, int32_t reason)
{
    const int32_t from = slot < 0 ? 0 : slot, to = slot < 0 ? kSlots - 1 : slot;
    for (int32_t s = from; s <= to && s < kSlots; ++s) {
        m_pending[s] = nullptr;
        tMLBaseControl* root = MLHighlightLevelRoot(this);
        // The remembered control comes first, and the level's default cursor is used only when
        // nothing usable is remembered.
        tMLBaseControl* def = RecallHighlight(s);
        if (!def && root)
            def = root->FindDefaultCursor(s);
        SetHighlight(s, reason, def, -1, true);
        // SetHighlight leaves the time alone when the control is unchanged, so it is stamped here
        // to restart the hover and tool tip delays in that case too.
        g_mlHighlightSlots[s].highlightTime = PXSys_GetTime();
    }
}

bool tMLScreen::RequestHighlight(int32_t slot, tMLBaseControl* control)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    // Any non-null answer from the screen's event refuses the request, and the highlight stays
    // where it was.
    if (FireEvent(kMLEventEditor, slot, control, m_pending[slot]))
        return false;
    if (m_highlight[slot] == control)
        return true;
    // Mouse-only controls are no pending highlight for the pads.
    tMLBaseControl* pending = m_pending[slot];
    tMLBaseControl* old = m_highlight[slot];
    SetHighlight(slot, 8, control, -1, true);
    auto mouseOnly = [](const tMLBaseControl* c) {
        return c && c->GetStyle() && (c->GetStyle()->m_flags & tMLStyle::kMouseOnly);
    };
    // The pads should return to a control they can use. That is the old highlight if it was not
    // mouse-only itself, and otherwise the one that was already pending.
    if (mouseOnly(control))
        m_pending[slot] = !old || mouseOnly(old) ? pending : old;
    return true;
}

void tMLScreen::RememberHighlights()
{
    for (int32_t s = 0; s < kSlots; ++s) {
        m_remembered[s][0] = 0;
        // Names are kept and not pointers, so the memory does not depend on the controls staying
        // alive. A highlight inside a pop-up lies outside the screen's root and leaves the slot
        // with nothing remembered.
        if (m_highlight[s] && MLHighlightInside(m_highlight[s], m_root))
            std::snprintf(m_remembered[s], sizeof m_remembered[s], "%s", m_highlight[s]->GetName());
    }
}

void tMLScreen::ForgetHighlights(int32_t slot)
{
    for (int32_t s = 0; s < kSlots; ++s)
        if (slot < 0 || slot == s)
            m_remembered[s][0] = 0;
}

tMLBaseControl* tMLScreen::RecallHighlight(int32_t slot)
{
    // Memory covers the screen itself only, so it is not used while a pop-up level is open.
    if (slot < 0 || slot >= kSlots || !m_remembered[slot][0] || MenuLib_GetNavigationLevel() > 0)
        return nullptr;
    tMLBaseControl* c = MLHighlightFindByName(m_root, m_remembered[slot]);
    // Only while it and its ancestors can still take the highlight.
    if (!c || !c->TakesHighlightItself(0, false, slot))
        return nullptr;
    for (tMLBaseControl* p = c->GetParent(); p; p = p->GetParent())
        if (!p->IsShown() || p->IsDisabled())
            return nullptr;
    return c;
}

tMLBaseControl* tMLScreen::QuickNav(int32_t slot, int32_t key, int32_t id)
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    tMLBaseControl* root = MLHighlightLevelRoot(this);
    if (!root)
        return nullptr;
    // Depth first from the highlight, wrapping once through the root.
    auto next = [root](tMLBaseControl* c) -> tMLBaseControl* {
        // Children come first, then the next sibling, then the next sibling of the closest
        // ancestor that has one. When the climb reaches the root, the walk starts over there.
        if (c->GetChild())
            return c->GetChild();
        for (tMLBaseControl* p = c; p && p != root; p = p->GetParent())
            if (p->GetNext())
                return p->GetNext();
        return root;
    };
    // The start must lie inside the root, since the loop ends only on meeting it again. A
    // highlight outside the level is replaced by the root itself.
    tMLBaseControl* start = m_highlight[slot] && MLHighlightInside(m_highlight[slot], root) ? m_highlight[slot] : root;
    for (tMLBaseControl* c = next(start);; c = next(c)) {
        const tMLStyle* st = c->GetStyle();
        // Key 0 and id 0 each match anything. A non-zero key also needs the style's
        // quick-navigation flag, so an equal shortcut number alone is not enough.
        const bool keyOk = key == 0 || (st && (st->m_flags & tMLStyle::kQuickNav) && st->m_shortCut == key);
        const bool idOk = id == 0 || c->m_selectFnParam == id;
        if (keyOk && idOk && c != start && c->TakesHighlightItself(0, false, slot)) {
            SetHighlight(slot, 9, c, -1, true);
            m_activeScroll[slot][std::min(MenuLib_GetNavigationLevel(), kLevels - 1)] = nullptr;
            return c;
        }
        if (c == start)
            break;
    }
    // A full round without a match leaves the highlight alone and plays the cue for a blocked
    // move.
    MenuLib_PlayCue("NoMove");
    return nullptr;
}

// Works in three steps: directions, then the modifier tap, then the pointer. Since the pointer
// comes last, a new pointer position overrides a direction handled in the same frame.
void tMLScreen::Navigate(int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    tMLMenuManager* m = tMLMenuManager::Get();
    tMLHighlightSlot& hs = g_mlHighlightSlots[slot];
    const uint32_t held = m->GetSlotHeld(slot);
    const uint32_t pressed = m->GetSlotPressed(slot);
    const int32_t level = std::min(MenuLib_GetNavigationLevel(), kLevels - 1);
    tMLBaseControl* h = m_highlight[slot];
    if (!h && (held & 0x0F) && m_pending[slot]) {
        // A refused pointer request left the pending highlight.
        SetHighlight(slot, 7, m_pending[slot], -1, true);
        h = m_highlight[slot];
    }
    if (h) {
        // The move action runs on every call while there is a highlight, even with no direction
        // held.
        h->RunAction(slot, nullptr, kMLActionMove);
        int32_t dir = 0;
        // One direction is taken per call, in the order left, right, up, down. Left and up held
        // together count as left.
        if (held & kMLHighlightLeft)
            dir = 3;
        else if (held & kMLHighlightRight)
            dir = 4;
        else if (held & kMLHighlightUp)
            dir = 1;
        else if (held & kMLHighlightDown)
            dir = 2;
        if (dir) {
            if (held & kMLHighlightModifier)
                hs.modifierUsed = true;
            // The move functions take the active scroll by address and may change it, so a local
            // copy is passed and compared with the stored one afterwards.
            tMLBaseControl* scroll = m_activeScroll[slot][level];
            const int8_t oldLink = h->m_link;
            const bool vertical = dir == 1 || dir == 2;
            tMLBaseControl* found =
                vertical ? h->MoveVertical(dir == 1, m_anchor[slot][0], 0, &scroll, false, slot)
                         : h->MoveHorizontal(dir == 3, m_anchor[slot][1], 0, &scroll, slot);
            const bool scrolled = scroll != m_activeScroll[slot][level] || scroll != nullptr;
            m_activeScroll[slot][level] = scroll;
            // A move can succeed without a new control. The link within the control may have
            // changed, or a vertical move may have an active scroll to work on. Only when none of
            // this holds is the direction blocked.
            if (found != h || found->m_link != oldLink || (vertical && scrolled && scroll)) {
                hs.lastNavigation = PXSys_GetTime();
                hs.noMove = false;
                if (found != h) {
                    // A vertical move leaves the anchor's x alone, so the column is kept. From x
                    // 120 down to a control centred at 300, the next step down still searches from
                    // 120. A horizontal move sets the anchor afresh.
                    SetHighlight(slot, 7, found, -1, !vertical);
                    // SetHighlight has just cleared this entry, so the scroll found by the move is
                    // stored a second time.
                    m_activeScroll[slot][level] = scroll;
                    if (vertical)
                        ResetAnchor(slot, false, true);
                    else
                        ResetAnchor(slot, true, false);
                }
            } else {
                // The cue sounds for the first blocked try only.
                if (!hs.noMove)
                    MenuLib_PlayCue("NoMove");
                hs.noMove = true;
                ResetAnchor(slot, !vertical, vertical);
            }
        }
    }
    // A modifier tap with no navigation moves to the next quick-navigation
    // control of key 10.
    if (pressed & kMLHighlightModifier) {
        // If the modifier was part of a combination, this press only clears the mark, and the next
        // one counts as a tap again.
        if (hs.modifierUsed)
            hs.modifierUsed = false;
        else
            QuickNav(slot, 10, 0);
    }
    // The pointer.
    tPXCursor* cursor = m->GetSlotListener(slot);
    // The cursor is read only while the slot shows activity and at least 500 ms after the last pad
    // move. Without the wait, a small cursor movement could take the highlight back straight after
    // a direction press.
    if (cursor && m->GetSlotActivityByte(slot) && PXSys_TimeDiff(hs.lastNavigation, PXSys_GetTime()) >= 500) {
        // The screens draw flat on the canvas: the cursor's place on the
        // virtual screen, taken back to the canvas.
        float x = 0.0f, y = 0.0f;
        cursor->GetPosition(&x, &y);
        const tPX2DCanvas canvas = MenuLib_GetDrawCanvas();
        // The canvas offset is removed before the scale. With x 330, offset 10 and scale 2 the
        // result is 160. Rounding goes down, so -0.5 becomes -1 and a point just outside the edge
        // does not land on pixel 0.
        const int32_t px = int32_t(std::floor((x - canvas.x) / canvas.scaleX));
        const int32_t py = int32_t(std::floor((y - canvas.y) / canvas.scaleY));
        // A pointer at rest leaves the pads' moves alone.
        if (px != m_pointer[slot][0] || py != m_pointer[slot][1])
            SetPointer(slot, px, py);
    }
    if (m_pointerValid[slot]) {
        m_pointerValid[slot] = false;
        tMLBaseControl* root = MLHighlightLevelRoot(this);
        tMLBaseControl* under = root ? root->HandlePointer(MLControl_MakePointer(m_pointer[slot][0], m_pointer[slot][1], this), slot)
                                     : nullptr;
        // A control with its vertical scroll on becomes the level's active scroll and does not
        // take the highlight.
        if (under && (under->m_flags2 & tMLBaseControl::kVScrollOn))
            m_activeScroll[slot][level] = under;
        else if (!under || !RequestHighlight(slot, under)) {
            // With nothing under the pointer, or a refused request, the highlight goes away but
            // the pending one is put back after the call that clears it. The next direction held
            // then starts from that control.
            tMLBaseControl* pending = m_pending[slot];
            SetHighlight(slot, 8, nullptr, -1, false);
            m_pending[slot] = pending;
        }
    }
}

// At most one branch acts per call, and each one returns. Holding select therefore holds back
// info, hover, back and the tool tip until it is let go.
void tMLScreen::HandleButtons(int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    tMLMenuManager* m = tMLMenuManager::Get();
    tMLHighlightSlot& hs = g_mlHighlightSlots[slot];
    const uint32_t held = m->GetSlotHeld(slot);
    const uint32_t pressed = m->GetSlotPressed(slot);
    tMLBaseControl* h = m_highlight[slot];
    const uint32_t now = PXSys_GetTime();
    if (held & kMLHighlightSelect) {
        // The control is noted on the first held frame only, so later frames still show the press
        // where it began.
        if (!hs.pressAnchor)
            hs.pressAnchor = h;
        if (hs.pressAnchor && (hs.pressAnchor->m_state & 3) != 3)
            hs.pressAnchor->m_state = uint8_t((hs.pressAnchor->m_state & ~3) | 2);
        return;
    }
    if (pressed & kMLHighlightSelect) {
        tMLBaseControl* c = hs.pressAnchor ? hs.pressAnchor : h;
        MLHighlightNormal(hs.pressAnchor);
        // Activation needs the highlight to be still on the control where the press began. If it
        // has moved away, the press ends without an action.
        if (c && h == c) {
            // The control is toggled before its action runs, so the action sees the new checked
            // state.
            if (c->m_flags & tMLBaseControl::kCheckable)
                c->Toggle();
            if (c->m_flags & tMLBaseControl::kFollowed)
                AddRefreshFlags(kRefreshOnce);
            c->RunAction(slot, c, kMLActionActivate);
            // The action may have moved the highlight or disabled the control. Only if neither
            // happened does it get its highlighted look back after the press.
            if (h->m_state != 3 && m_highlight[slot] == h)
                h->m_state = uint8_t((h->m_state & ~3) | 1);
        }
        hs.pressAnchor = nullptr;
        return;
    }
    if ((pressed & kMLHighlightInfo) && h) {
        h->RunAction(slot, nullptr, kMLActionInfo);
        return;
    }
    // The last control activated by hovering is remembered, so one that keeps the highlight does
    // not fire again every second.
    if (h && (h->m_flags & tMLBaseControl::kAutoClick) && h != m_hoverActivated &&
        PXSys_TimeDiff(hs.highlightTime, now) > kMLHighlightHoverMs) {
        m_hoverActivated = h;
        h->RunAction(slot, nullptr, kMLActionHover);
        return;
    }
    if (pressed & kMLHighlightBack) {
        // Back together with the modifier does not leave the screen. It only marks the modifier as
        // used, so that it will not count as a quick-navigation tap.
        if ((held | pressed) & kMLHighlightModifier)
            hs.modifierUsed = true;
        else
            MLHistory_Back(true, 1, false);
        return;
    }
    // Only slot 0 raises tool tips. The control that last owned one does not get it again at once,
    // so an expired tip does not reopen by itself.
    if (h && slot == 0 && h->GetSubText() && *h->GetSubText() && !MenuLib_IsToolTipOpen() &&
        MenuLib_GetToolTipOwner() != h && PXSys_TimeDiff(m->GetSlotActivityTime(slot), now) > kMLHighlightToolTipDelayMs &&
        PXSys_TimeDiff(hs.highlightTime, now) > kMLHighlightToolTipDelayMs)
        ShowToolTip(h);
}

void tMLScreen::HandleShortcuts(int32_t slot, int32_t pass)
{
    if (slot < 0 || slot >= kSlots)
        return;
    // Groups: controls whose style names a shortcut id and an action kind
    // above 1; the pressed buttons of the id step through the group.
    if (pass != 0)
        return;
    tMLMenuManager* m = tMLMenuManager::Get();
    uint32_t pressed = m->GetSlotPressed(slot);
    if (!pressed)
        return;
    tMLBaseControl* root = MLHighlightLevelRoot(this);
    if (!root)
        return;
    std::vector<tMLBaseControl*> members;
    int32_t id = 0;
    uint32_t mask = 0;
    std::vector<tMLBaseControl*> stack{root};
    while (!stack.empty()) {
        tMLBaseControl* c = stack.back();
        stack.pop_back();
        // A hidden or disabled control is skipped with everything below it.
        if (!c->IsShown() || c->IsDisabled())
            continue;
        const tMLStyle* st = c->GetStyle();
        const uint32_t buttons = st && st->m_shortCut < 39 ? kMLHighlightShortcuts[st->m_shortCut] : 0;
        // The first control that matches fixes the shortcut id for this call, and later ones join
        // only with the same id. Two groups sharing a button are therefore never mixed.
        if (st && st->m_shortCutAction > 1 && buttons && (pressed & buttons) && (id == 0 || st->m_shortCut == id)) {
            id = st->m_shortCut;
            mask = buttons;
            members.push_back(c);
        }
        std::vector<tMLBaseControl*> kids;
        for (tMLBaseControl* k = c->GetChild(); k; k = k->GetNext())
            kids.push_back(k);
        // Children are pushed in reverse so that they come off the stack in sibling order. The
        // members end up in tree order, which is the order the steps follow.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(*it);
    }
    if (members.empty())
        return;
    const int32_t step = MenuLib_ShortcutStep(id, pressed & mask);
    if (step == 0)
        return;
    int32_t at = -1;
    // The position is that of the last member that is checked or highlighted.
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i]->IsChecked() || members[i] == m_highlight[slot])
            at = int32_t(i);
    const int32_t n = int32_t(members.size());
    // Steps stop at the ends and do not wrap. Of four members, position 3 with step 1 stays at 3.
    // With no current member, a forward step starts at 0 and a backward one at 3.
    const int32_t target = at < 0 ? (step > 0 ? 0 : n - 1) : std::max(0, std::min(n - 1, at + step));
    // The used buttons are taken out of the pressed set, together with select and back. Navigate
    // and the button handling run later in the same frame and would otherwise act on them again.
    m->SetSlotPressed(slot, pressed & ~(mask | kMLHighlightSelect | kMLHighlightBack));
    g_mlHighlightSlots[slot].noMove = false;
    tMLBaseControl* t = members[size_t(target)];
    SetHighlight(slot, 3, t, -1, true);
    t->RunAction(slot, t, kMLActionActivate);
}

void tMLScreen::KeepHighlightValid(int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    tMLBaseControl* h = m_highlight[slot];
    if (!h)
        return;
    // The control must be able to take the highlight itself and must lie in the level now being
    // navigated. Opening a pop-up thus makes a highlight on the screen beneath invalid.
    bool valid = h->TakesHighlightItself(0, false, -1) && MLHighlightInside(h, MLHighlightLevelRoot(this));
    for (tMLBaseControl* p = h->GetParent(); p && valid; p = p->GetParent())
        valid = p->IsShown() && !p->IsDisabled() && !(p->m_flags2 & tMLBaseControl::kHideScrollBar);
    if (valid)
        return;
    // The nearest navigable control, climbing towards the root.
    tMLBaseControl* replacement = nullptr;
    tMLBaseControl* levelRoot = MLHighlightLevelRoot(this);
    // The search starts at the old highlight if it is still in this level, otherwise at the
    // level's root. At each height it tries the control itself, then its earlier siblings from the
    // nearest outwards, then the later ones, before going up to the parent.
    for (tMLBaseControl* c = MLHighlightInside(h, levelRoot) ? h : levelRoot; c && !replacement; c = c->GetParent()) {
        if (c != h && c->TakesHighlightItself(0, false, slot))
            replacement = c;
        for (tMLBaseControl* s = c->GetPrev(); s && !replacement; s = s->GetPrev())
            replacement = s->FindDefaultCursor(slot);
        for (tMLBaseControl* s = c->GetNext(); s && !replacement; s = s->GetNext())
            replacement = s->FindDefaultCursor(slot);
    }
    // The replacement may be null, and then the slot is left without a highlight.
    SetHighlight(slot, 0, replacement, -1, true);
}

void tMLScreen::UpdateCurrent()
{
    tMLMenuManager* m = tMLMenuManager::Get();
    const int32_t slots = std::min(m->GetActiveSlotCount(), int32_t(kSlots));
    for (int32_t s = 0; s < slots; ++s) {
        // Shortcuts come first, because they remove the buttons they use before Navigate and the
        // button handling read them.
        HandleShortcuts(s, 0);
        Navigate(s);
        // The level is read again for each slot, since an action run just before may have opened
        // or closed a pop-up.
        if (MenuLib_GetNavigationLevel() > 0)
            HandleMenuButtons(s);
        else
            HandleButtons(s);
        HandleShortcuts(s, 1);
        // The check comes after the input steps, as their actions may have hidden or disabled the
        // highlighted control. The each-frame action then runs on the control that passed.
        KeepHighlightValid(s);
        if (m_highlight[s])
            m_highlight[s]->RunAction(s, nullptr, kMLActionEachFrame);
    }
    MenuLib_ExpireToolTip();
}

int32_t MenuLib_ShortcutStep(int32_t id, uint32_t pressed)
{
    if (id <= 0 || id >= 39 || !pressed)
        return 0;
    const uint32_t mask = kMLHighlightShortcuts[id];
    pressed &= mask;
    if (!pressed)
        return 0;
    // The mask is split by bit position. A pair with one bit in each half, such as 0x3, steps
    // forward on 0x2 and back on 0x1. If both are pressed together, forward wins.
    const uint32_t odd = mask & 0x55555555u, even = mask & 0xAAAAAAAAu;
    if (odd && even && __builtin_popcount(mask) == 2)
        return (pressed & even) ? 1 : -1;  // the higher bit of a pair steps forward
    // An id with a single button has no way back, so it always steps forward.
    if (__builtin_popcount(mask) == 1)
        return 1;
    // Other several-button ids: a bit below the rest of the mask steps forward.
    const uint32_t low = mask & (~mask + 1u);
    // The lowest bit of the mask decides. For 0x5000 it is 0x1000, so that button steps forward
    // and 0x4000 steps back.
    return (pressed & low) ? 1 : -1;
}

bool MenuLib_RayToScreenPlane(const float* origin, const float* end, float hit[2])
{
    const float dz = end[2] - origin[2];
    // A ray almost parallel to the plane is refused, since dividing by a depth near 0 would throw
    // the hit far away. The hit array is then left unwritten.
    if (dz > -kMLHighlightMinRayZ && dz < kMLHighlightMinRayZ)
        return false;
    // This is the share of the way from origin to end at which z becomes 0. From z -10 to z 30 it
    // is 0.25, so the hit lies a quarter along. It is not limited to 0 to 1, so the plane may also
    // be met beyond either point.
    const float t = -origin[2] / dz;
    hit[0] = origin[0] + t * (end[0] - origin[0]);
    hit[1] = origin[1] + t * (end[1] - origin[1]);
    return true;
}
