// Menu control layout: rows with breaks, shared percentage widths,
// alignment, row heights and stretched children, automatic vertical
// scrolling, kept sizes and hidden children.

#include "MenuDocs.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLStyle.h"
#include "PXAssetGroup.h"

#include <string>
#include <vector>

namespace {

// Builds small control trees, lays them out and compares the places and sizes that Layout leaves
// in the controls. A test makes its styles, then a root through Box with no parent, then the
// children in row order, because appending fixes their order in the list. After Layout on the root
// the fields are read back, often by a walk over that list which turns them into plain places that
// compare and print as a whole. The fields are stored results, so a changed flag, style or child
// needs another Layout before they are read again.
struct tMLLayoutPlace {
    int x, y, w, h;
    bool operator==(const tMLLayoutPlace& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// GoogleTest picks this operator up and prints a failed comparison as, say, {0,35 100x30} instead
// of raw bytes.
std::ostream& operator<<(std::ostream& o, const tMLLayoutPlace& p)
{
    return o << "{" << p.x << "," << p.y << " " << p.w << "x" << p.h << "}";
}

class MLLayout : public menu_test::tMenuDocs {
protected:
    tMLStyle* Style(const char* name)
    {
        auto* s = new tMLStyle((m_group + name).c_str());
        // Cleared so that the sizes given to Box decide the result; a test that wants a minimum
        // sets it afterwards.
        s->m_minWidth = s->m_minHeight = 0;
        return s;
    }
    // A height of -1 takes the height from the rows, and other negative sizes are percentages.
    // Both sizes are cut to 16 bits, and a null parent gives a root.
    tMLBaseControl* Box(tMLBaseControl* parent, int w, int h, int brk = 0, tMLStyle* style = nullptr)
    {
        auto* c = new tMLBaseControl((m_group + "c" + std::to_string(++m_serial)).c_str(), style, 0);
        c->m_initialWidth = int16_t(w);
        c->m_initialHeight = int16_t(h);
        c->SetBreak(brk);
        if (parent)
            c->AppendTo(parent);
        return c;
    }
    using tPlace = tMLLayoutPlace;
    static std::vector<tPlace> Places(tMLBaseControl* parent)
    {
        std::vector<tPlace> out;
        for (tMLBaseControl* c = parent->GetChild(); c; c = c->GetNext())
            out.push_back({c->m_posX, c->m_posY, c->m_width, c->m_height});
        return out;
    }
    int m_serial = 0;
};

TEST_F(MLLayout, RowsBreakWhereChildrenDoNotFitOrAsk)
{
    tMLStyle* spaced = Style("SSpaced");
    spaced->m_lineSpacing = 5;
    // Break 3 uses this in place of the normal spacing: the next row starts at 30 + 20 = 50,
    // against 30 + 5 = 35 for breaks 1 and 2.
    spaced->m_lineSpacingP = 20;
    // Three 100 x 30 children in a parent asking for 250; the breaks of the
    // second and third. Children without a break between them measure the
    // parent wider.
    struct Case {
        int second, third;
        // Break 1 acts only when the row overflows. With {1, 1} the first two children take 200 of
        // 250 and stay together, and the third would reach 300, so it starts a row. With {2, 0}
        // the second child breaks although it would have fit.
        std::vector<tPlace> want;
    } cases[] = {
        {0, 0, {{0, 0, 100, 30}, {100, 0, 100, 30}, {200, 0, 100, 30}}},
        {1, 0, {{0, 0, 100, 30}, {0, 35, 100, 30}, {100, 35, 100, 30}}},  // cut back to the optional break
        {1, 1, {{0, 0, 100, 30}, {100, 0, 100, 30}, {0, 35, 100, 30}}},
        {2, 0, {{0, 0, 100, 30}, {0, 35, 100, 30}, {100, 35, 100, 30}}},
        {3, 0, {{0, 0, 100, 30}, {0, 50, 100, 30}, {100, 50, 100, 30}}},
        {0, 2, {{0, 0, 100, 30}, {100, 0, 100, 30}, {0, 35, 100, 30}}},
    };
    for (const Case& k : cases) {
        tMLBaseControl* parent = Box(nullptr, 250, -1, 0, spaced);
        Box(parent, 100, 30);
        Box(parent, 100, 30, k.second);
        Box(parent, 100, 30, k.third);
        parent->Layout();
        EXPECT_EQ(Places(parent), k.want) << "breaks " << k.second << " " << k.third;
        EXPECT_EQ(parent->m_height, k.want.back().y + 30);
    }
}

TEST_F(MLLayout, PercentagesShareTheRowAndAlignmentUsesTheRest)
{
    tMLStyle* wide = Style("SWide");
    wide->m_minWidth = 150;
    tMLStyle* centre = Style("SCentre");
    centre->m_boxAlign = 1;
    tMLStyle* right = Style("SRight");
    right->m_boxAlign = 2;
    struct Case {
        const char* what;
        int aw, bw;
        tMLStyle *as, *bs;
        // Percentages are weighed against each other, not against 100: -50 and -25 in 300 give 300
        // * 50 / 75 = 200 and 100. A minimum of 150 is above that share of 100, so the child keeps
        // 150 and the other gets the rest. Two fixed children of 50 leave 200 free, and a
        // right-aligned one ends up at 300 - 50 = 250.
        std::vector<tPlace> want;
    } cases[] = {
        {"two to one", -50, -25, nullptr, nullptr, {{0, 0, 200, 30}, {200, 0, 100, 30}}},
        {"the smaller keeps its width", -50, -25, nullptr, wide, {{0, 0, 150, 30}, {150, 0, 150, 30}}},
        {"centre then right", 50, 50, centre, right, {{100, 0, 50, 30}, {250, 0, 50, 30}}},
        {"right alone", 50, 50, nullptr, right, {{0, 0, 50, 30}, {250, 0, 50, 30}}},
        {"a share leaves nothing to align", -10, 50, nullptr, right, {{0, 0, 250, 30}, {250, 0, 50, 30}}},
    };
    for (const Case& k : cases) {
        tMLBaseControl* parent = Box(nullptr, 300, -1);
        Box(parent, k.aw, 30, 0, k.as);
        Box(parent, k.bw, 30, 0, k.bs);
        parent->Layout();
        EXPECT_EQ(Places(parent), k.want) << k.what;
    }
}

TEST_F(MLLayout, RowHeightsStretchAndAlignChildren)
{
    tMLStyle* middle = Style("SMiddle");
    // Vertical alignment shares the field with the horizontal one, four bits up: 1 there is
    // middle, as 1 below is centre.
    middle->m_boxAlign = 1 << 4;
    tMLBaseControl* parent = Box(nullptr, 400, -1);
    parent->SetFlag(tMLBaseControl::kAutoPosChildren, true);
    Box(parent, 100, 60);
    Box(parent, 100, -100);       // as high as the row
    Box(parent, 100, -50);        // keeps its own height
    Box(parent, 50, 20, 0, middle);  // centred in the row... and the block has no room to move
    parent->Layout();
    const std::vector<tPlace> p = Places(parent);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1].h, 60);
    // The -50 is not taken as half of the row's 60, and the own height of an empty control is 0.
    EXPECT_EQ(p[2].h, 0);
    EXPECT_EQ(p[3].y, 20);
    EXPECT_EQ(parent->m_height, 60);
    // The row's height is kept on its first child; the next one holds -1.
    EXPECT_EQ(parent->GetChild()->m_rowLineHeight, 60);
    EXPECT_EQ(parent->GetChild()->GetNext()->m_rowLineHeight, -1);

    // A fixed-height parent with room: a middle child moves the block by half.
    tMLBaseControl* tall = Box(nullptr, 400, 100);
    Box(tall, 50, 20, 0, middle);
    tall->Layout();
    EXPECT_EQ(tall->GetChild()->m_posY, 40);
}

TEST_F(MLLayout, AutomaticVerticalScrollSwitchesAndLaysOutAgain)
{
    // The scroll bar's width comes from the scroll-bar body style.
    tMLStyle::Type();
    PXAssetPool_CreateGroup("//menulib/main/", false);
    auto* body = static_cast<tMLStyle*>(PXAssetPool_GetAsset("//menulib/main/S_ScrollVBody", kMLStyleCode, true));
    ASSERT_NE(body, nullptr);
    body->m_minWidth = 16;
    body->m_marginH = 0;
    ASSERT_EQ(MLControl_GetScrollBarWidth(), 16);

    tMLBaseControl* list = Box(nullptr, 200, 100);
    // The first argument lets layout switch the bar by itself, the second is its state at the
    // start.
    list->SetVScroll(true, false);
    std::vector<tMLBaseControl*> lines;
    // The forced breaks stack the lines: 5 * 30 = 150, more than the 100 available.
    for (int i = 0; i < 5; ++i)
        lines.push_back(Box(list, 50, 30, 2));
    list->Layout();
    EXPECT_TRUE(list->m_flags2 & tMLBaseControl::kVScrollOn);
    EXPECT_EQ(list->m_width, 216) << "measured again with the scroll bar";
    EXPECT_EQ(list->m_height, 100);
    EXPECT_EQ(list->m_contentHeight, 150);

    // Fitting again switches it off and scrolls back to the top.
    list->m_scroll = 40;
    for (int i = 2; i < 5; ++i)
        lines[size_t(i)]->SetFlag(tMLBaseControl::kVisible, false);
    list->Layout();
    EXPECT_FALSE(list->m_flags2 & tMLBaseControl::kVScrollOn);
    EXPECT_EQ(list->m_scroll, 0);
    EXPECT_EQ(list->m_width, 200);
    // The two lines left need only 60, but the content height is filled up to the control's 100.
    EXPECT_EQ(list->m_contentHeight, 100);

    // Without "auto" the state stays as set.
    tMLBaseControl* fixed = Box(nullptr, 200, 100);
    fixed->SetVScroll(false, false);
    for (int i = 0; i < 5; ++i)
        Box(fixed, 50, 30, 2);
    fixed->Layout();
    EXPECT_FALSE(fixed->m_flags2 & tMLBaseControl::kVScrollOn);
    EXPECT_EQ(fixed->m_width, 200);
}

TEST_F(MLLayout, KeptSizesIgnoredContentAndHiddenChildren)
{
    // -100 keeps what the control had before the pass.
    tMLBaseControl* kept = Box(nullptr, -100, -100);
    // Plays the result of an earlier pass, which the 300 x 300 child must not change.
    kept->m_width = 123;
    kept->m_height = 45;
    Box(kept, 300, 300);
    kept->Layout();
    EXPECT_EQ(kept->m_width, 123);
    EXPECT_EQ(kept->m_height, 45);

    tMLStyle* exact = Style("SExact");
    exact->m_ignoreContentSize = 1;
    tMLBaseControl* fixed = Box(nullptr, 50, 40, 0, exact);
    Box(fixed, 200, 200);
    fixed->Layout();
    EXPECT_EQ(fixed->m_width, 50);
    EXPECT_EQ(fixed->m_height, 40);

    // A hidden child takes no room; one in a running hide transition does.
    tMLBaseControl* parent = Box(nullptr, 0, -1);
    Box(parent, 100, 30);
    tMLBaseControl* hidden = Box(parent, 100, 30);
    hidden->SetFlag(tMLBaseControl::kVisible, false);
    tMLBaseControl* after = Box(parent, 100, 30);
    parent->Layout();
    EXPECT_EQ(hidden->m_width, 0);
    EXPECT_EQ(after->m_posX, 100);
    hidden->SetFlag(tMLBaseControl::kTransitionHidden, true);
    // The child is still not visible, but the flag together with a running transition keeps its
    // 100 in the row, so the next child moves from 100 to 200.
    hidden->m_transition = 10;
    parent->Layout();
    EXPECT_EQ(after->m_posX, 200);
    EXPECT_EQ(parent->m_width, 300);
}

}  // namespace
