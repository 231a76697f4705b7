// Animation tree views: the outline of a tree's groups and the "Display
// Tree" browser.

#include "PXAnimDebug.h"

#include <algorithm>
#include <cstdio>

#include "PX2D.h"
#include "PXAnimList.h"
#include "PXAnimTree.h"
#include "PXAssetDebugList.h"
#include "PXFont.h"

namespace {

// While set, text and rectangles are noted here as well as drawn. The pointer is borrowed, so it
// must be set back to null before the recording goes away.
tPXAnimDebugDrawing* g_recorder = nullptr;

// The box left of an outline line, and the line that joins it to its
// parent's box.
constexpr float kBoxSize = 7.0f;
constexpr float kBoxLeft = 12.0f;  // from the line's x
constexpr float kBoxTop = 4.0f;    // from the line's y
constexpr float kJoinMinimum = 20.0f;
// The outline scrolls once it is taller than this, keeping the current
// group's line between these two heights.
constexpr float kOutlineHeight = 378.0f;
constexpr float kScrollTop = 280.0f;
constexpr float kScrollBottom = 98.0f;
constexpr float kCaptionGap = 20.0f;
// The browser's margins inside the viewport.
constexpr float kMargin = 16.0f;

void Text(const char* text, float x, float y, uint32_t colour, float scale = 1.0f)
{
    if (g_recorder)
        g_recorder->texts.push_back({text, x, y, colour});
    PXFont_DrawText(nullptr, 0, colour, text, x, y, nullptr, scale, scale);
}

void BrowserText(const char* text, float x, float y, uint32_t colour)
{
    Text(text, x, y, colour, tPXAnimTreeBrowser::kTextScale);
}

// Variant v of the group itself: on the root, the tree's own GetAnimation
// and GetAnimIndex answer for its current group instead.
const tPXAnim* VariantOf(tPXAnimGroup* group, int32_t v)
{
    // The qualified call bypasses any override in the tree class. A group without a list gives
    // null.
    const tPXAnimList* list = group->GetAnimList();
    return list ? list->GetAnim(group->tPXAnimGroup::GetAnimIndex(v)) : nullptr;
}

int RunBrowserItem(void* tree)
{
    return PXAnimTree_RunBrowser(static_cast<tPXAnimTree*>(tree));
}

}  // namespace

void PXAnimDebug_FillRect(float x, float y, float width, float height, uint32_t colour)
{
    if (g_recorder)
        g_recorder->rects.push_back({x, y, width, height, colour});
    // The corners run top left, top right, bottom left, bottom right, a zigzag and not a walk
    // round the edge.
    const tPX2DVertex v[4] = {{x, y, colour}, {x + width, y, colour}, {x, y + height, colour},
                              {x + width, y + height, colour}};
    PX2D_DrawPolygon(v, 4, 3);
}

void PXAnimDebug_SetRecorder(tPXAnimDebugDrawing* drawing)
{
    g_recorder = drawing;
}

// ---------------------------------------------------------------------------
// The outline.

float tPXAnimGroup::Layout(float y)
{
    m_y = y;
    y += kPXAnimDebug_LineHeight;
    if (m_expanded)
        for (tPXAnimGroup* c = m_firstChild; c; c = c->m_next)
            y = c->Layout(y);
    return y;
}

float tPXAnimGroup::Draw(float x, float y)
{
    // Drawing opens the group, so later Layout calls count its children too. The position must be
    // stored before the children are drawn, as their joining lines start from it.
    m_expanded = 1;
    m_visible = 1;
    m_x = x;
    m_y = y;

    char line[96];
    uint32_t colour = kPXAnimDebug_NameColour;
    if (m_selected) {
        colour = kPXAnimDebug_SelectedColour;
        if (m_firstChild)
            std::snprintf(line, sizeof line, "%s", m_name);
        else if (m_variantCount > 0)
            std::snprintf(line, sizeof line, "%s : %d of %d", m_name, m_selectedVariant + 1, m_variantCount);
        else
            std::snprintf(line, sizeof line, "%s : no anims", m_name);
    } else {
        std::snprintf(line, sizeof line, "%s", m_name);
    }

    const float boxX = x - kBoxLeft, boxY = y + kBoxTop, middle = boxY + kBoxSize * 0.5f;
    if (m_parent) {
        // Down from the parent's box, then across to this one.
        const float column = m_parent->m_x - kBoxLeft + kBoxSize * 0.5f;
        const float top = m_parent->m_y + kBoxTop + kBoxSize;
        PXAnimDebug_FillRect(column, top, 1.0f, middle - top, kPXAnimDebug_NameColour);
        // The line across is at least 20 long, even if this group's box is nearer.
        PXAnimDebug_FillRect(column, middle, std::max(kJoinMinimum, boxX - column), 1.0f, kPXAnimDebug_NameColour);
    }
    // A group with children gets one colour, a group with only variants another, and an empty
    // group no box.
    if (m_firstChild)
        PXAnimDebug_FillRect(boxX, boxY, kBoxSize, kBoxSize, kPXAnimDebug_GroupBoxColour);
    else if (m_variantCount > 0)
        PXAnimDebug_FillRect(boxX, boxY, kBoxSize, kBoxSize, kPXAnimDebug_VariantBoxColour);
    Text(line, x, y, colour);

    y += kPXAnimDebug_LineHeight;
    // Each child starts where the one before it, with everything under it, ended.
    for (tPXAnimGroup* c = m_firstChild; c; c = c->m_next)
        y = c->Draw(x + kPXAnimDebug_Indent, y);
    return y;
}

// The given state applies to this group alone; the groups below it are hidden whatever it is.
void tPXAnimGroup::Close(uint8_t state)
{
    m_visible = state;
    for (tPXAnimGroup* c = m_firstChild; c; c = c->m_next)
        c->Close(0);
}

void tPXAnimTree::DebugDump(int32_t x, int32_t y)
{
    // Layout must come before Draw: measured from 0, it gives the total height and the current
    // group's place, and Draw then overwrites those heights with screen positions.
    const float height = Layout(0.0f);
    const float current = m_current->m_y;
    float scroll = 0.0f;
    // For an outline 600 high, a current line at 400 scrolls by -120 and lands at 280. At 550 only
    // 50 remain below, so the scroll is 378 - 600 = -222 and the outline's end sits at 378. Both
    // rules give -222 at 502, so there is no jump.
    if (height >= kOutlineHeight && current > kScrollTop)
        scroll = height - current <= kScrollBottom ? kOutlineHeight - height : kScrollTop - current;
    Text(m_caption, float(x), float(y), kPXAnimDebug_TextColour);
    Draw(float(x), float(y) + scroll + kCaptionGap);
}

void tPXAnimTree::DebugMenu(void* menu)
{
    // The tree is stored as a void pointer made from this exact type, because RunBrowserItem casts
    // it straight back to that type.
    if (menu)
        static_cast<tPXAssetDebugList*>(menu)->AddItem(nullptr, RunBrowserItem, static_cast<void*>(this), nullptr,
                                                       "Display Tree");
}

// ---------------------------------------------------------------------------
// The browser.

tPXAnimTreeBrowser::tPXAnimTreeBrowser(tPXAnimTree* tree) : m_group(tree->Root()), m_child(m_group->GetFirstChild())
{
}

// A negative variant means the selection is on a child group, which has no animation to show.
const tPXAnim* tPXAnimTreeBrowser::GetAnimation() const
{
    return m_variant < 0 ? nullptr : VariantOf(m_group, m_variant);
}

bool tPXAnimTreeBrowser::Step(uint32_t buttons)
{
    // A press acts only when the previous step had no buttons down. Holding a button does not
    // repeat, and a second button pressed meanwhile is ignored until both are released.
    const bool fresh = m_previous == 0;
    m_previous = buttons;
    if (!fresh)
        return true;
    // Up comes first and its result is passed on, so pressing it at the root closes the browser.
    if (buttons & kUp)
        return Up();
    if (buttons & kNext)
        Next();
    else if (buttons & kPrevious)
        Previous();
    else if (buttons & kNextTen)
        for (int i = 0; i < 10; ++i)
            Next();
    else if (buttons & kPreviousTen)
        for (int i = 0; i < 10; ++i)
            Previous();
    else if (buttons & kEnter)
        Enter();
    return true;
}

void tPXAnimTreeBrowser::Next()
{
    // The selection moves through the children, then the group's variants, and stops at the last
    // one. With no variants it stays on the last child.
    if (m_variant >= 0) {
        if (m_variant + 1 < m_group->tPXAnimGroup::GetCount())
            ++m_variant;
    } else if (m_child && m_child->GetNextSibling()) {
        m_child = m_child->GetNextSibling();
    } else if (m_group->tPXAnimGroup::GetCount() > 0) {
        m_variant = 0;
    }
}

void tPXAnimTreeBrowser::Previous()
{
    if (m_variant > 0) {
        --m_variant;
    } else if (m_variant == 0) {
        // Back to the last child, when there are children.
        tPXAnimGroup* last = m_group->GetFirstChild();
        // The walk finds the last child, the neighbour of variant 0 in the list. Without children
        // the selection stays on variant 0.
        while (last && last->GetNextSibling())
            last = last->GetNextSibling();
        if (last) {
            m_child = last;
            m_variant = -1;
        }
    } else if (m_child && m_child->GetPreviousSibling()) {
        m_child = m_child->GetPreviousSibling();
    }
}

void tPXAnimTreeBrowser::Enter()
{
    // A child with neither children nor variants cannot be entered, so the group entered here has
    // something to select.
    if (m_variant >= 0 || !m_child || (!m_child->GetFirstChild() && m_child->tPXAnimGroup::GetCount() == 0))
        return;
    m_group = m_child;
    m_child = m_group->GetFirstChild();
    m_variant = m_child ? -1 : 0;
}

// Moves to the parent and selects its first child, not the group just left. At the root it returns
// false and changes nothing.
bool tPXAnimTreeBrowser::Up()
{
    if (!m_group->GetParent())
        return false;
    m_group = m_group->GetParent();
    m_child = m_group->GetFirstChild();
    m_variant = -1;
    return true;
}

void tPXAnimTreeBrowser::Draw(float x, float y, float bottom) const
{
    char text[256];
    m_group->GetFullName(text, sizeof text, true);
    BrowserText(text, x, y, kPXAnimDebug_TextColour);

    // The children, then the group's own variants, as a list that keeps the
    // selection in view.
    int32_t children = 0, selected = 0;
    // One walk counts the children and finds the selected one's row.
    for (tPXAnimGroup* c = m_group->GetFirstChild(); c; c = c->GetNextSibling(), ++children)
        if (c == m_child)
            selected = children;
    const int32_t variants = m_group->tPXAnimGroup::GetCount();
    if (m_variant >= 0)
        selected = children + m_variant;
    // One line is taken off for the name at the top, and at least one row is kept however small
    // the space.
    const int32_t rows = std::max(1, int32_t((bottom - y) / kPXAnimDebug_LineHeight) - 1);
    // The list scrolls just far enough to show the selection at the bottom: with 10 rows and row
    // 12 selected it starts at row 3 and ends with row 12.
    const int32_t first = std::max(0, selected - rows + 1);
    const int32_t end = std::min(children + variants, first + rows);
    const float rowX = x + kPXAnimDebug_Indent;
    float rowY = y + kPXAnimDebug_LineHeight;
    tPXAnimGroup* c = m_group->GetFirstChild();
    // Brings the child pointer level with the first visible row. It runs out when that row is
    // already a variant, and is then not used.
    for (int32_t r = 0; r < first && c; ++r)
        c = c->GetNextSibling();
    for (int32_t r = first; r < end; ++r, rowY += kPXAnimDebug_LineHeight) {
        const bool isSelected = r == selected;
        if (r < children) {
            BrowserText(c->GetName(), rowX, rowY, isSelected ? kPXAnimDebug_SelectedColour : kPXAnimDebug_NameColour);
            c = c->GetNextSibling();
            continue;
        }
        // Variant rows follow the children, so with 3 children row 5 is variant 2. A variant
        // without an animation shows -1.
        const tPXAnim* anim = VariantOf(m_group, r - children);
        std::snprintf(text, sizeof text, "Anim ID: %d", anim ? int32_t(anim->id) : -1);
        BrowserText(text, rowX, rowY, isSelected ? kPXAnimDebug_SelectedColour : kPXAnimDebug_AnimColour);
    }

    if (const tPXAnim* anim = GetAnimation())
        DrawDetails(*anim, x, y);
}

void tPXAnimTreeBrowser::DrawDetails(const tPXAnim& anim, float x, float y) const
{
    char text[128];
    // Each root and the bones of its hierarchy.
    const tPXAnimSkel* skeleton = anim.data ? anim.data->skeleton : nullptr;
    float rowY = y;
    const float rootX = x + kRootColumn;
    // Without animation data or a skeleton the column stays empty. Tracks are tested separately
    // below, so they can show without a skeleton.
    for (int32_t i = 0; skeleton && i < anim.GetRootCount(); ++i) {
        std::snprintf(text, sizeof text, "Root: %d", i);
        BrowserText(text, rootX, rowY, kPXAnimDebug_TextColour);
        rowY += kPXAnimDebug_LineHeight;
        // A root's bones lie together in the array, from its own index up to but not including the
        // hierarchy's end.
        for (int32_t b = skeleton->roots[i]; b < skeleton->HierarchyEnd(i); ++b) {
            BrowserText(skeleton->bones[b].name, rootX + kPXAnimDebug_Indent * 0.5f, rowY, kPXAnimDebug_NameColour);
            rowY += kPXAnimDebug_LineHeight;
        }
    }

    // Each event track and its events, one row an event.
    rowY = y;
    const float eventX = x + kEventColumn;
    for (int32_t t = 0; anim.data && t < anim.data->GetTrackCount(); ++t) {
        const tPXAnimEventTrack* track = anim.data->GetTrack(t);
        std::snprintf(text, sizeof text, "Event: %s", track->name);
        BrowserText(text, eventX, rowY, kPXAnimDebug_TextColour);
        rowY += kPXAnimDebug_LineHeight;
        for (int32_t e = 0; e < track->GetEventCount(); ++e, rowY += kPXAnimDebug_LineHeight) {
            const tPXAnimEvent* event = track->GetEvent(e);
            std::snprintf(text, sizeof text, "Frame: %.1f", double(event->frame));
            BrowserText(text, eventX + kFrameColumn, rowY, kPXAnimDebug_NameColour);
            std::snprintf(text, sizeof text, "Value: %.1f", double(event->value));
            BrowserText(text, eventX + kValueColumn, rowY, kPXAnimDebug_NameColour);
            std::snprintf(text, sizeof text, "Duration: %.1f", double(event->duration));
            BrowserText(text, eventX + kDurationColumn, rowY, kPXAnimDebug_NameColour);
            std::snprintf(text, sizeof text, "Name: %s", event->name);
            BrowserText(text, eventX + kNameColumn, rowY, kPXAnimDebug_NameColour);
        }
    }
}

// Runs the browser on a local object until its Step returns false. A null tree leaves the list as
// it is.
int PXAnimTree_RunBrowser(tPXAnimTree* tree)
{
    if (!tree)
        return tPXAssetDebugList::kActionStay;
    tPXAnimTreeBrowser browser(tree);
    return PXAssetDebugList_RunButtonView([&](uint32_t buttons) { return browser.Step(buttons); },
                                          [&] {
                                              // The viewport is read on each draw, so the margins
                                              // follow a change of its size.
                                              const tPX2DRect view = PX2D_GetViewport();
                                              browser.Draw(view.x0 + kMargin, view.y0 + kMargin,
                                                           view.y1 - kMargin);
                                          });
}
