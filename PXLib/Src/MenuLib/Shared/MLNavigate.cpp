// Controls towards the players: which controls take a highlight and where
// it starts, moves between controls and links with the scrolling that
// follows them, checked states, and running a control's action or link.

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLMenuControls.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PXCamera.h"
#include "PXWorldNode.h"
#include "pmatrix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One navigation step scrolls at most this part of the visible height; a
// move down leaves the new control's bottom at 0.45, a move up its top at
// 0.55 of it.
constexpr float kMLNavigateStep = 0.45f;
constexpr float kMLNavigateUpMark = 0.55f;
// Scroll motions accelerate and brake by this many pixels per ms squared.
constexpr float kMLNavigateScrollAcceleration = 0.01f;
// Page moves stay within this part of the visible height.
constexpr float kMLNavigatePage = 2.0f - 2.0f * kMLNavigateUpMark;
// Link names are bounded like asset names.
constexpr size_t kMLNavigateLinkName = 31;

// The control's own disabled state is not tested here, only that of its ancestors, so a caller has
// to check it first, as MoveHorizontal does through TakesHighlightItself.
bool MLNavigateHiddenByAncestor(const tMLBaseControl* c)
{
    for (const tMLBaseControl* p = c; p; p = p->GetParent())
        if (!p->IsShown() || (p->m_flags2 & tMLBaseControl::kHideScrollBar) || (p != c && p->IsDisabled()))
            return true;
    return false;
}

// The next control in tree order (children first), staying inside `root`.
tMLBaseControl* MLNavigateNext(tMLBaseControl* c, const tMLBaseControl* root)
{
    if (c->GetChild())
        return c->GetChild();
    // Without a child, climb until some level has a following sibling. The climb stops at root
    // before looking at root's own siblings, so a walk never leaves the subtree.
    for (tMLBaseControl* p = c; p && p != root; p = p->GetParent())
        if (p->GetNext())
            return p->GetNext();
    return nullptr;
}

// Tree order of the navigable controls of a tree; hidden, disabled and
// "HideScrollBar" subtrees are left out whole.
void MLNavigateCollect(tMLBaseControl* c, int32_t radioGroup, int32_t slot, std::vector<tMLBaseControl*>* out)
{
    if (!c->IsShown() || c->IsDisabled() || (c->m_flags2 & tMLBaseControl::kHideScrollBar))
        return;
    // With a slot of 0 or more this question can run the control's action 4, so building the list
    // may have side effects.
    if (c->TakesHighlightItself(radioGroup, false, slot))
        out->push_back(c);
    for (tMLBaseControl* k = c->GetChild(); k; k = k->GetNext())
        MLNavigateCollect(k, radioGroup, slot, out);
}

int32_t MLNavigateClamp(int32_t v, int32_t lo, int32_t hi)
{
    // When hi is below lo, lo wins.
    return std::max(lo, std::min(v, hi));
}

}  // namespace

// Returns the number of links, at most capacity, and stores for each the index just past its
// opening brace. "{FInfo 1F/}more{}" gives one link with starts[0] = 1: the first tag ends in '/',
// and the "{}" closes it. A null text gives 0, and a null starts only counts.
int32_t MLControl_FindLinks(const char* text, size_t* starts, int32_t capacity)
{
    // The text layout's reading: "{{" and "[[" are literal braces, "[...]"
    // tags are hidden; a "{...}" tag ending in '/' opens a link, and the next
    // "{...}" tag closes it.
    int32_t n = 0;
    bool inLink = false;
    for (size_t i = 0; text && text[i] && n < capacity;) {
        const char c = text[i];
        if (c != '{' && c != '[') {
            ++i;
            continue;
        }
        // At the last character this reads the terminator, which never equals a brace, so the
        // look-ahead stays inside the string.
        if (text[i + 1] == c) {
            i += 2;
            continue;
        }
        const char* close = std::strchr(text + i + 1, c == '{' ? '}' : ']');
        // A tag without its closing bracket ends the scan; the links found before it still count.
        if (!close)
            break;
        const size_t end = size_t(close - text);
        // Square-bracket tags are skipped without touching inLink, so they may stand inside a
        // link's text.
        if (c == '{') {
            // Inside a link the next brace tag closes it whatever it holds, even one that ends in
            // '/'.
            if (inLink) {
                inLink = false;
            } else if (end > i + 1 && text[end - 1] == '/') {
                inLink = true;
                if (starts)
                    starts[n] = i + 1;
                ++n;
            }
        }
        i = end + 1;
    }
    return n;
}

// The style's vertical inset does not scroll and is taken off; without a style the full height
// counts.
int32_t tMLBaseControl::GetVisibleHeight() const
{
    return m_height - (m_style ? m_style->m_insetV : 0);
}

int32_t tMLBaseControl::GetScrollLimit() const
{
    // Content 500 high in a visible height of 200 can scroll by 300; content that fits gives 0,
    // never a negative limit.
    return std::max(0, int32_t(m_contentHeight) - GetVisibleHeight());
}

// The search starts at the parent, so a scrolling control gets the container around it and not
// itself. ScrollIntoView relies on this to climb from one container to the next.
tMLBaseControl* tMLBaseControl::GetScrollContainer() const
{
    for (tMLBaseControl* p = m_parent; p; p = p->m_parent)
        if (p->m_flags2 & kVScrollOn)
            return p;
    return nullptr;
}

// Adds up the positions on the way to the container, whose own position and scroll stay out, so
// the result is in its content coordinates and can be compared with its scroll. A control at 20 in
// a box at 50 with content offset 5 and scroll 10 is at 20 + 50 + 5 - 10 = 65. With null the sum
// runs through the root.
int32_t tMLBaseControl::GetTopIn(const tMLBaseControl* container) const
{
    int32_t y = m_posY;
    for (const tMLBaseControl* p = m_parent; p && p != container; p = p->m_parent)
        y += p->m_posY + (p->m_style ? p->m_style->m_contentY : 0) - p->m_scroll;
    return y;
}

// The horizontal counterpart of GetTopIn, using the horizontal content offset and scroll.
int32_t tMLBaseControl::GetLeftIn(const tMLBaseControl* container) const
{
    int32_t x = m_posX;
    for (const tMLBaseControl* p = m_parent; p && p != container; p = p->m_parent)
        x += p->m_posX + (p->m_style ? p->m_style->m_contentX : 0) - p->m_hScroll;
    return x;
}

// Tells whether the highlight can rest on this very control, leaving aside what its children could
// take. It calls CanHighlight on the children of a scrolling control, and CanHighlight calls back
// here, so the two recurse down the tree.
bool tMLBaseControl::TakesHighlightItself(int32_t radioGroup, bool byPointer, int32_t slot)
{
    if (!IsShown() || IsDisabled() || (m_flags2 & kHideScrollBar))
        return false;
    // Radio group 0 asks about any control; another value admits only members of that group.
    if (radioGroup != 0 && m_radioGroup != radioGroup)
        return false;
    // The action runs before the style and the links are read, so what it changes there already
    // counts in the answer. A negative slot asks without running it.
    if ((m_flags & kGainFocus) && slot >= 0)
        RunAction(4, slot);
    const bool scrolls = (m_flags2 & kVScrollOn) != 0;
    if (scrolls) {
        // A scrolling control takes the highlight itself only if none of its children can, for
        // example a long text that can only be scrolled.
        for (tMLBaseControl* c = m_child; c; c = c->m_next)
            if (c->CanHighlight(true, radioGroup, byPointer, slot))
                return false;
        return true;
    }
    // A style flagged kMouseOnly counts for the pointer but not for button navigation. A text with
    // links qualifies even if its style does not accept a highlight.
    return (m_style && m_style->m_acceptHighlight) ||
           (byPointer && m_style && (m_style->m_flags & tMLStyle::kMouseOnly)) || GetLinkCount() > 0;
}

// Tells whether this control or something below it can take the highlight. With scrollAware set, a
// scrolling control of the right group counts at once, without its children being asked.
bool tMLBaseControl::CanHighlight(bool scrollAware, int32_t radioGroup, bool byPointer, int32_t slot)
{
    if (!IsShown() || IsDisabled() || (m_flags2 & kHideScrollBar))
        return false;
    const bool scrolls = (m_flags2 & kVScrollOn) != 0;
    const bool groupOk = radioGroup == 0 || m_radioGroup == radioGroup;
    if (scrollAware || !scrolls) {
        if (groupOk && ((scrolls && scrollAware) || (!scrolls && TakesHighlightItself(radioGroup, byPointer, slot))))
            return true;
        for (tMLBaseControl* c = m_child; c; c = c->m_next)
            if (c->CanHighlight(true, radioGroup, byPointer, slot))
                return true;
        return false;
    }
    // Only a scrolling control asked without scrollAware gets here, and it answers for itself
    // alone.
    return groupOk && TakesHighlightItself(radioGroup, byPointer, slot);
}

// Picks from the navigable controls of this subtree, so a hidden or disabled branch cannot supply
// the start. The result is null exactly when the subtree has no navigable control.
tMLBaseControl* tMLBaseControl::FindDefaultCursor(int32_t slot)
{
    // Candidates by cursor kind: none/general 0, clicked 1, any 2, checked 3,
    // lowpriority 4; the first found of each kind wins.
    tMLBaseControl* found[5] = {};
    std::vector<tMLBaseControl*> all;
    MLNavigateCollect(this, 0, slot, &all);
    for (tMLBaseControl* c : all) {
        const int32_t kind = int32_t((c->m_flags2 & kDefaultCursorMask) >> kDefaultCursorShift);
        const int32_t k = kind > 4 ? 0 : kind;  // unknown kinds count as none
        bool take = true;
        if (k == 0 || k == 1)
            take = (c->m_state & 3) == 2;
        else if (k == 3)
            take = c->IsChecked();
        if (take && !found[k])
            found[k] = c;
        if (k != 4 && !found[2])
            found[2] = c;
    }
    for (int32_t k : {3, 2, 1, 0, 4})
        if (found[k])
            return found[k];
    return nullptr;
}

// Scrolls this container so that targetY, a bottom edge on the way down or a top edge on the way
// up, comes to its mark in the view. Returns false when the distance had to be cut to one step,
// which tells MoveVertical to keep the highlight where it is. freeStep lifts that limit.
bool tMLBaseControl::ScrollTowards(bool up, int32_t targetY, tMLBaseControl** scroll, bool freeStep)
{
    const int32_t v = GetVisibleHeight();
    const int32_t limit = GetScrollLimit();
    const int32_t maxStep = int32_t(kMLNavigateStep * float(v));
    // A running motion counts from where it is going.
    const int32_t from = GetScrollTarget();
    int32_t to = from;
    bool whole = true;
    if (up) {
        // With a visible height of 200 the mark lies at 110. From scroll 300 a top at 350 is only
        // 50 down, so the goal becomes 350 - 110 = 240.
        if (targetY - from < int32_t(kMLNavigateUpMark * float(v)))
            to = MLNavigateClamp(targetY - int32_t(kMLNavigateUpMark * float(v)), 0, limit);
        if (!freeStep && from - to > maxStep) {
            to = from - maxStep;
            whole = false;
        }
        // A move up never scrolls down.
        to = std::min(to, from);
    } else {
        // With a visible height of 200 the step is 90. From scroll 0 a bottom at 150 asks for 60
        // and is reached whole; a bottom at 400 asks for 310, is cut to 90 and returns false.
        if (targetY - from > maxStep)
            to = MLNavigateClamp(targetY - maxStep, 0, limit);
        if (!freeStep && to - from > maxStep) {
            to = from + maxStep;
            whole = false;
        }
        // If the limit has fallen below the present scroll, the clamp would pull the view back up;
        // the move down then stays where it is.
        to = std::max(to, from);
    }
    ScrollTo(to, false);
    if (scroll)
        *scroll = this;
    return whole;
}

// Works from the innermost container outwards. Each container is first scrolled to show what lies
// in it and then becomes the thing to show in the next one, so that nested scroll areas all end up
// right.
void tMLBaseControl::ScrollIntoView(tMLBaseControl* other, bool centre)
{
    tMLBaseControl* inner = this;
    for (tMLBaseControl* c = GetScrollContainer(); c; c = c->GetScrollContainer()) {
        int32_t top = inner->GetTopIn(c), bottom = top + inner->m_height;
        // The second control widens the range to be shown, but only if it shares this container.
        if (other && other->GetScrollContainer() == c) {
            top = std::min(top, other->GetTopIn(c));
            bottom = std::max(bottom, other->GetTopIn(c) + other->m_height);
        }
        const int32_t v = c->GetVisibleHeight();
        int32_t to = c->GetScrollTarget();
        // A range from 300 to 340 in a view of 200 gives 320 - 100 = 220. Without centring, the
        // view moves only as far as the nearer edge needs, or not at all.
        if (centre)
            to = (top + bottom) / 2 - v / 2;
        else if (top < to)
            to = top;
        else if (bottom > to + v)
            to = bottom - v;
        // The clamp also corrects a scroll that needed no move but lies outside the present
        // limits.
        c->ScrollTo(MLNavigateClamp(to, 0, c->GetScrollLimit()), true);
        inner = c;
        // The other control matters for the innermost container only.
        other = nullptr;
    }
}

// While a motion runs, its goal is returned instead of the momentary scroll, so repeated presses
// add up from where the view is heading.
int32_t tMLBaseControl::GetScrollTarget() const
{
    if (const tMLAnim2DVec* motion = MLAnim2DVec_Get(0, const_cast<tMLBaseControl*>(this), false))
        return int32_t(motion->m_target[1]);
    return m_scroll;
}

// Sets the vertical scroll at once or through a motion. The field holds 16 bits, so y has to fit
// them; range checks against the scroll limit are the callers' work.
void tMLBaseControl::ScrollTo(int32_t y, bool now)
{
    tMLAnim2DVec* motion = MLAnim2DVec_Get(0, this, false);
    if (now) {
        m_scroll = int16_t(y);
        if (motion) {
            // Position and target both move and the speed is cleared, as a motion still running
            // would otherwise carry the scroll away from the value just set.
            motion->m_target[1] = motion->m_position[1] = float(y);
            motion->m_velocity[1] = 0.0f;
        }
        return;
    }
    // Already in place with nothing running, so no motion is started.
    if (!motion && y == m_scroll)
        return;
    if (!motion) {
        motion = MLAnim2DVec_Get(0, this, true);
        // If no motion can be had, the scroll jumps to its goal instead of getting lost.
        if (!motion) {
            m_scroll = int16_t(y);
            return;
        }
        // The motion covers both axes. A new one gets the current horizontal scroll as its x
        // target, so that a vertical scroll has no sideways goal.
        motion->m_target[0] = float(m_hScroll);
    }
    // A motion already running just receives the new target and keeps its speed.
    motion->m_target[1] = float(y);
    motion->m_acceleration = kMLNavigateScrollAcceleration;
}

// Returns the control that shall have the highlight after one step up or down, which is this one
// when only a link or the scroll moved. cursorX has to be in root coordinates, as
// GetLeftIn(nullptr) gives them. The container that was scrolled, if any, is reported through
// scroll.
tMLBaseControl* tMLBaseControl::MoveVertical(bool up, int32_t cursorX, int32_t radioGroup, tMLBaseControl** scroll,
                                             bool page, int32_t slot)
{
    // Links of the current text come first, one per step.
    const int32_t links = GetLinkCount();
    // With three links and link 1 selected, a step down selects link 2 and the highlight stays.
    // From link 2 the next step leaves the control.
    if (links > 0 && m_link >= 0) {
        const int32_t next = m_link + (up ? -1 : 1);
        if (next >= 0 && next < links) {
            SelectLink(next);
            return this;
        }
    }
    // Candidates come from the whole tree, so a move can leave one container and enter another.
    tMLBaseControl* root = this;
    while (root->m_parent)
        root = root->m_parent;
    std::vector<tMLBaseControl*> all;
    MLNavigateCollect(root, radioGroup, slot, &all);
    const auto at = std::find(all.begin(), all.end(), this);
    std::vector<tMLBaseControl*> ahead;  // candidates in the move's direction, nearest first
    // A control that is not in the list itself, for instance one outside the radio group, has
    // nothing ahead of it.
    if (at != all.end()) {
        if (up)
            for (auto it = at; it != all.begin();)
                ahead.push_back(*--it);
        else
            for (auto it = at + 1; it != all.end(); ++it)
                ahead.push_back(*it);
    }
    // A row of an "AutoPosChildren" parent counts as one step: the member
    // nearest to the cursor x.
    auto nearestInRow = [&](size_t first) {
        tMLBaseControl* best = ahead[first];
        int32_t bestDist = 1 << 30;
        for (size_t i = first; i < ahead.size(); ++i) {
            tMLBaseControl* c = ahead[i];
            if (c->m_parent != best->m_parent || c->m_posY != ahead[first]->m_posY ||
                !(c->m_parent && (c->m_parent->m_flags & kAutoPosChildren)))
                break;
            const int32_t left = c->GetLeftIn(nullptr), right = left + c->m_width;
            // The distance is 0 inside the control. For one from 100 up to 150, x = 90 gives 10
            // and x = 150 gives 1, since the right edge is exclusive.
            const int32_t d = cursorX < left ? left - cursorX : cursorX >= right ? cursorX - right + 1 : 0;
            // On equal distance the candidate met first stays.
            if (d < bestDist) {
                bestDist = d;
                best = c;
            }
        }
        return best;
    };
    // Skip the current control's own row.
    size_t first = 0;
    // Members of the same row lie beside this control, not above or below it; MoveHorizontal
    // reaches those.
    while (first < ahead.size() && ahead[first]->m_parent == m_parent && ahead[first]->m_posY == m_posY &&
           m_parent && (m_parent->m_flags & kAutoPosChildren))
        ++first;
    tMLBaseControl* container = GetScrollContainer();
    tMLBaseControl* found = first < ahead.size() ? nearestInRow(first) : nullptr;
    if (found && page && container && found->GetScrollContainer() == container) {
        // Page moves: the farthest candidate still within 0.9 of the visible
        // height from the visible area's edge in the move's direction.
        const int32_t v = container->GetVisibleHeight();
        const int32_t scrollAt = container->GetScrollTarget();
        // A container already at its end makes the page move an ordinary step.
        const bool canScroll = up ? scrollAt > 0 : scrollAt < container->GetScrollLimit();
        if (canScroll) {
            const int32_t reach = int32_t(kMLNavigatePage * float(v));
            const int32_t edge = up ? scrollAt : scrollAt + v;
            // The scan ends at the first candidate outside this container, so a page move never
            // jumps out of it.
            for (size_t i = first; i < ahead.size() && ahead[i]->GetScrollContainer() == container; ++i) {
                tMLBaseControl* c = ahead[i];
                const int32_t top = c->GetTopIn(container), bottom = top + c->m_height;
                // With a view of 200 the reach is about 180. At scroll 300, a move up accepts tops
                // down to 120 and a move down bottoms up to 680. If even the nearest candidate
                // lies beyond, it remains the choice.
                if (up ? edge - top > reach : bottom - edge > reach)
                    break;
                found = c;
            }
        }
    }
    // Coming from below starts at the text's last link, coming from above at its first, so the
    // links are passed in reading order or its reverse.
    if (found && found->GetLinkCount() > 0)
        found->SelectLink(up ? found->GetLinkCount() - 1 : 0);
    // Scrolling follows the move.
    if (container && (!found || found->GetScrollContainer() == container)) {
        const int32_t v = container->GetVisibleHeight();
        const int32_t top = GetTopIn(container), bottom = top + m_height;
        const int32_t scrollAt = container->GetScrollTarget();
        // This happens with a control taller than the view, or one only partly scrolled in: its
        // hidden part is shown before the highlight moves on.
        if (up ? top < scrollAt : bottom > scrollAt + v) {
            // Still reaching out: scroll it in and keep the highlight.
            container->ScrollTowards(up, up ? top : bottom, scroll, false);
            return this;
        }
        // Nothing further in this direction: the rest of the content, which may hold no navigable
        // control, is scrolled into view.
        if (!found) {
            container->ScrollTo(up ? 0 : container->GetScrollLimit(), false);
            if (scroll)
                *scroll = container;
            return this;
        }
        const int32_t ft = found->GetTopIn(container), fb = ft + found->m_height;
        // A page move scrolls as far as it goes.
        if (!container->ScrollTowards(up, up ? ft : fb, scroll, page))
            return this;  // a long jump takes several presses
        return found;
    }
    if (!found)
        return this;
    // Stepping out of an inner container into the one directly around it is not an entry, so the
    // outer one keeps its scroll.
    if (tMLBaseControl* entered = found->GetScrollContainer()) {
        // Entering from below starts at the end, from above at the top.
        if (entered != container && !(container && container->GetScrollContainer() == entered)) {
            // The order matters: ScrollIntoView starts from the scroll target set here and
            // corrects it just as far as the found control needs.
            entered->ScrollTo(up ? entered->GetScrollLimit() : 0, false);
            found->ScrollIntoView(nullptr, false);
            if (scroll)
                *scroll = entered;
        }
    }
    return found;
}

// Moves along a row of an "AutoPosChildren" parent. When the row offers nothing, the search
// repeats with the parent's row, then the one above it, and up to the root.
tMLBaseControl* tMLBaseControl::MoveHorizontal(bool left, int32_t cursorY, int32_t radioGroup,
                                               tMLBaseControl** scroll, int32_t slot)
{
    (void)cursorY;
    const int32_t links = GetLinkCount();
    if (links > 0 && m_link >= 0) {
        const int32_t next = m_link + (left ? -1 : 1);
        if (next >= 0 && next < links) {
            SelectLink(next);
            return this;
        }
    }
    // The neighbour within the same row, else the parents' neighbours.
    for (tMLBaseControl* from = this; from; from = from->m_parent) {
        for (tMLBaseControl* c = left ? from->m_prev : from->m_next; c; c = left ? c->m_prev : c->m_next) {
            // Row members share m_posY, so the first sibling at another height ends the row.
            if (from->m_parent && (from->m_parent->m_flags & kAutoPosChildren) && c->m_posY != from->m_posY)
                break;
            // Children of other parents form no row; the search goes up a level at once.
            if (!(from->m_parent && (from->m_parent->m_flags & kAutoPosChildren)))
                break;
            if (c->TakesHighlightItself(radioGroup, false, slot) && !MLNavigateHiddenByAncestor(c)) {
                if (scroll)
                    *scroll = c->GetScrollContainer();
                return c;
            }
            // The neighbour may be a group that cannot take the highlight itself; its default
            // control is entered then.
            if (c->CanHighlight(false, radioGroup, false, slot))
                if (tMLBaseControl* d = c->FindDefaultCursor(slot))
                    return d;
        }
    }
    return this;
}

// Does nothing when the state stays the same, so action, variable and refresh follow real changes
// only. State and bound variable are set before the action runs, so the action already sees the
// new values.
void tMLBaseControl::ChangeChecked(bool checked)
{
    if (IsChecked() == checked)
        return;
    SetChecked(checked);
    if (!m_checkedBinding.empty()) {
        tPXVars* vars = nullptr;
        // Bits 4 to 7 of m_conditionOps choose the comparison to be written back: 0x35 gives 3.
        if (tPXVars::tEntry* e = MenuLib_FindDSVariable(m_checkedBinding.c_str(), &vars))
            WriteCondition(e, vars, int32_t((m_conditionOps >> 4) & 15u), checked, m_selectFnParam);
    }
    MLFunc_Call(m_selectAction, this, this, 13, -1);
    if (tMLScreen* s = MenuLib_FindScreenOf(this))
        s->AddRefreshFlags(tMLScreen::kRefreshOnce);
}

// A control without a group flips its state. A member of a radio group only ever becomes checked
// here, so toggling a checked one leaves it checked.
void tMLBaseControl::Toggle()
{
    if (!(m_flags & kCheckable))
        return;
    if (m_radioGroup == 0) {
        ChangeChecked(!IsChecked());
        return;
    }
    tMLBaseControl* root = GetRoot();
    const uint32_t ops = m_conditionOps & 0xF0u;
    // Group members anywhere in the tree are unchecked, except those with the same binding and
    // comparison, which stand for the same condition as this control.
    for (tMLBaseControl* c = root; c; c = MLNavigateNext(c, root))
        if (c != this && c->m_radioGroup == m_radioGroup &&
            !(c->m_checkedBinding == m_checkedBinding && (c->m_conditionOps & 0xF0u) == ops))
            c->ChangeChecked(false);
    // Checking comes last, so that the value written for this control is not overwritten by the
    // others being unchecked.
    ChangeChecked(true);
}

int32_t tMLBaseControl::GetLinkCount() const
{
    // The limit of 127 keeps every link index within the 8 bits of m_link.
    return MLControl_FindLinks(m_text.c_str(), nullptr, 127);
}

// An index out of range gives an empty string. For "{FInfo 1F/}more{}" the tag begins at 1 and its
// brace is at 10, so eight characters, "FInfo 1F", are returned.
std::string tMLBaseControl::GetLinkText(int32_t index) const
{
    size_t starts[128];
    const int32_t n = MLControl_FindLinks(m_text.c_str(), starts, 128);
    if (index < 0 || index >= n)
        return std::string();
    const size_t begin = starts[index];
    const size_t end = m_text.find('}', begin);
    // The link's tag without its closing '/'.
    return m_text.substr(begin, end - 1 - begin);
}

void tMLBaseControl::SelectLink(int32_t index)
{
    const int32_t n = GetLinkCount();
    // Without links, or with a negative index, no link is selected (-1). An index past the end
    // takes the last link: 9 of 3 links gives 2.
    m_link = int8_t(n == 0 || index < 0 ? -1 : std::min(index, std::min(n - 1, 127)));
}

// Finds what a select would run: the control's own action, or the target of the selected link. A
// link to a screen returns null and sets *screen instead, so callers have to look at both. Both
// pointers are borrowed, as the lookup's reference is dropped before returning.
tMLActionFunc* tMLBaseControl::GetAction(tMLScreen** screen, bool* subScreen)
{
    if (screen)
        *screen = nullptr;
    if (m_link < 0)
        return m_selectAction;
    // "name hexparam": the name up to the last blank, the parameter read
    // with a checked hexadecimal parse (0 when absent or malformed).
    const std::string text = GetLinkText(m_link);
    const size_t blank = text.rfind(' ');
    std::string name = text.substr(0, blank);
    // Cleared on each link lookup, so a parameter from an earlier link cannot remain; RunAction
    // reads it right after this call.
    m_linkParam = 0;
    if (blank != std::string::npos) {
        const std::string hex = text.substr(blank + 1);
        // Leading hexadecimal digits count up to the first other character: "1F" and "1Fz" both
        // give 31. More than eight digits would not fit 32 bits and leave 0.
        const size_t digits = std::strspn(hex.c_str(), "0123456789abcdefABCDEF");
        if (digits > 0 && digits <= 8)
            m_linkParam = int32_t(std::strtoul(hex.substr(0, digits).c_str(), nullptr, 16));
    }
    if (name.empty() || name.size() > kMLNavigateLinkName + 32)
        return nullptr;
    // A function of exactly this name wins over the screen prefixes below. A longer name skips
    // this lookup but may still be a prefix with a screen name.
    if (name.size() <= kMLNavigateLinkName)
        if (tMLActionFunc* f = tMLActionFunc::Find(name.c_str(), false)) {
            f->DropRef();
            return f;
        }
    if (!screen)
        return nullptr;
    // "FGoToMain" leads to the screen "Main". The prefix lengths differ, so n == 6 marks "FSOpen",
    // whose target is reported as a sub-screen.
    for (const char* prefix : {"FGoTo", "FSOpen"}) {
        const size_t n = std::strlen(prefix);
        if (name.compare(0, n, prefix) == 0 && name.size() > n) {
            *screen = tMLScreen::Find(name.c_str() + n, true);
            if (*screen)
                (*screen)->DropRef();
            if (subScreen)
                *subScreen = n == 6;
            return nullptr;
        }
    }
    return nullptr;
}

// Returns true when a function was called or a screen queued, which lets callers fall back to
// another control's action on false.
bool tMLBaseControl::RunAction(int32_t parameter, tMLBaseControl* other, int32_t action)
{
    tMLScreen* screen = nullptr;
    bool sub = false;
    tMLActionFunc* f = GetAction(&screen, &sub);
    if (screen) {
        // A link to a screen reacts to action 0 only; other actions must not change screens.
        if (action != 0)
            return false;
        MenuLib_QueueGoTo(screen, m_linkParam, sub ? 1 : 0);
        return true;
    }
    if (!f)
        return false;
    MLFunc_Call(f, this, other, action, parameter);
    return true;
}

bool tMLBaseControl::SelectsOnHighlight() const
{
    if (!m_selectAction || !m_selectAction->m_userFn)
        return false;
    // The functions behind the actions are compared, not the action objects, so a different action
    // with the same function also counts.
    for (int32_t which : {int32_t(kMLBuiltInMenu), int32_t(kMLBuiltInSetDSOnHighlight)})
        if (tMLActionFunc* b = MLFunc_GetBuiltIn(which))
            if (b->m_userFn == m_selectAction->m_userFn)
                return true;
    return false;
}

// With closeLevels set, selecting a control outside the open pop-ups closes them first. Sub-menu
// items open their menu and return before that.
void tMLBaseControl::Select(int32_t parameter, bool closeLevels)
{
    // A menu item with a sub-menu tells its action (or, without one, the
    // root's) and opens the sub-menu as the next pop-up level.
    if (GetKind() == tMLMenuItem::kKind) {
        if (tMLBaseControl* sub = static_cast<tMLMenuItem*>(this)->m_subMenu) {
            tMLBaseControl* root = GetRoot();
            if (m_selectAction)
                MLFunc_Call(m_selectAction, this, root, kMLActionEnter, -1);
            else if (root != this)
                MLFunc_Call(root->m_selectAction, root, this, kMLActionEnter, parameter);
            int32_t slot = 0;
            // The sub-menu belongs to the slot that has this item highlighted; slot 0 is used if
            // none has.
            if (tMLScreen* screen = MenuLib_FindScreenOf(this))
                for (int32_t s = 0; s < 8; ++s)
                    if (screen->GetHighlight(s) == this) {
                        slot = s;
                        break;
                    }
            MenuLib_OpenPopup(slot, sub, this, -2, nullptr, 0);
            return;
        }
    }
    if (closeLevels && MenuLib_GetPopupCount() > 0 && !MenuLib_IsInPopup(this))
        MenuLib_ClosePopups(true, false, 0, true);
    tMLScreen* screen = nullptr;
    // Called only to learn whether the selected link leads to a screen.
    GetAction(&screen);
    if (screen)
        return;  // a link to a screen is left to the screen's select
    RunAction(parameter, GetRoot(), kMLActionSelect);
}

tMLPointer MLControl_MakePointer(int32_t x, int32_t y, tMLScreen* screen)
{
    tMLPointer p;
    p.x = x;
    p.y = y;
    // Without a screen only the canvas position is filled in, with no ray.
    if (!screen)
        return p;
    // The canvas as the last draw stood it in front of the menu camera.
    const msmatrix* world = screen->GetWorldList()->UpdateWorldMatrix();
    msmatrix eye;
    // The inverted view matrix places the camera in the world, and its row 3 is the eye position.
    PXMatrix_Inverse(&eye, &tMLMenuManager::Get()->GetCamera()->view);
    for (int i = 0; i < 3; ++i) {
        p.start[i] = eye.m[3][i];
        // The canvas point is x times row 0 plus y times row 1 plus the origin in row 3.
        // Subtracting the eye makes start + direction hit that point exactly, so the direction is
        // not of unit length.
        p.direction[i] = float(x) * world->m[0][i] + float(y) * world->m[1][i] + world->m[3][i] - p.start[i];
    }
    return p;
}

// Returns 0 outside, 1 on the frame and 2 in the content area. Left and top edges belong to the
// control, right and bottom edges do not.
int32_t tMLBaseControl::HitTest(const tMLPointer& pointer)
{
    const int32_t left = GetLeftIn(nullptr), top = GetTopIn(nullptr);
    const int32_t x = pointer.x, y = pointer.y;
    if (x < left || x >= left + m_width || y < top || y >= top + m_height)
        return 0;
    // Without a style there is no frame, so the whole area is content.
    if (!m_style)
        return 2;
    const int32_t cx = left + m_style->m_contentX, cy = top + m_style->m_contentY;
    // The inset covers both sides, so inset minus content offset is the far side's share. Width
    // 100, offset 4 and inset 10 give content from 4 up to, but not including, 94.
    return x >= cx && x < left + m_width - (m_style->m_insetH - m_style->m_contentX) && y >= cy &&
                   y < top + m_height - (m_style->m_insetV - m_style->m_contentY)
               ? 2
               : 1;
}

tMLBaseControl* tMLBaseControl::HandlePointerAt(int32_t x, int32_t y, int32_t slot)
{
    return HandlePointer(MLControl_MakePointer(x, y, MenuLib_FindScreenOf(this)), slot);
}

// Children are asked before this control's own area is tested, so a child reaching beyond its
// parent can still be hit.
tMLBaseControl* tMLBaseControl::HandlePointer(const tMLPointer& pointer, int32_t slot)
{
    if (!IsShown())
        return nullptr;
    tMLBaseControl* found = nullptr;
    tMLPointer inside = pointer;
    GetChildOffset(&inside);
    for (tMLBaseControl* c = m_child; c; c = c->m_next)
        if (tMLBaseControl* f = c->HandlePointer(inside, slot))
            found = f;  // the last child in order wins
    if (found)
        return found;
    if (HitTest(pointer) == 0)
        return nullptr;
    const int32_t y = pointer.y;
    if (tMLBaseControl* container = GetScrollContainer()) {
        // Parts scrolled out of the container's view are not hit.
        const int32_t ct = container->GetTopIn(nullptr) + (container->m_style ? container->m_style->m_contentY : 0);
        if (y < ct || y >= ct + container->GetVisibleHeight())
            return nullptr;
    }
    // Asked only after the hit is certain, because the question may run the control's focus
    // action.
    if (TakesHighlightItself(0, true, slot))
        return this;
    // A scrolling control also catches hits that neither it nor its children take as a highlight.
    return (m_flags2 & kVScrollOn) ? this : nullptr;
}
