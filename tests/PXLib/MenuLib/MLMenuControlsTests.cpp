// Menus alternating their item styles, hooks controls measured by their
// functions, tab strips with end styles, and the load progress.

#include "MenuDocs.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenuControls.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLTable.h"

#include <string>
#include <vector>

namespace {

// Every control and style is named under m_group, so tests that look controls up by name or path
// find the ones made here. The tests set fields directly instead of loading a document, except the
// last one, which parses XML.
class MLMenuControls : public menu_test::tMenuDocs {
protected:
    // Both minimum sizes are cleared so that the style puts no lower bound of its own on the sizes
    // the tests expect.
    tMLStyle* Style(const char* name)
    {
        auto* s = new tMLStyle((m_group + name).c_str(), "", true, 1, 60);
        s->m_minWidth = s->m_minHeight = 0;
        return s;
    }
    template <class T>
    T* Make(tMLBaseControl* parent, const char* name)
    {
        // The control is created from its kind number and comes back as a base pointer. The cast
        // is unchecked, so T::kKind must be the kind that really creates a T.
        auto* c = static_cast<T*>(MLControl_New((m_group + name).c_str(), T::kKind, nullptr));
        if (parent)
            c->AppendTo(parent);
        return c;
    }
};

TEST_F(MLMenuControls, MenuItemsAlternateOverShownItemsAndSubMenusTakeTheirStyles)
{
    auto* menu = Make<tMLMenu>(nullptr, "menu");
    const char* names[] = {"SItem", "SItemSub", "SItemAlt", "SItemAltSub", "SSep"};
    // The names are matched to the styles by index, so their order must follow the style
    // constants, and the array needs at least kStyleCount entries.
    for (int k = 0; k < tMLMenu::kStyleCount; ++k)
        menu->m_styles[k] = Style(names[k]);
    auto* a = Make<tMLMenuItem>(menu, "A");
    auto* b = Make<tMLMenuItem>(menu, "B");
    auto* c = Make<tMLMenuItem>(menu, "C");
    auto* d = Make<tMLMenuItem>(menu, "D");
    b->SetVisible(false);
    // Item styles are handed out while the menu measures its width. With B hidden the shown items
    // are A, C and D, so C is the second one and takes the alternate style, and D is plain again.
    menu->MeasureWidth();
    EXPECT_EQ(a->GetStyle(), menu->m_styles[tMLMenu::kItem]);
    EXPECT_EQ(c->GetStyle(), menu->m_styles[tMLMenu::kItemAlt]);
    EXPECT_EQ(d->GetStyle(), menu->m_styles[tMLMenu::kItem]);
    // An item opening a sub-menu, second among the shown ones.
    b->SetVisible(true);
    // The menu serves as its own sub-menu here, since the style choice only needs the item to have
    // one. With C and D hidden, B is second of two, which gives alternate plus sub-menu.
    b->SetSubMenu(menu);
    c->SetVisible(false);
    d->SetVisible(false);
    menu->MeasureWidth();
    EXPECT_EQ(b->GetStyle(), menu->m_styles[tMLMenu::kItemAltSub]);
}

// Item texts by key: an item answers to its own parameter, or inside a
// table row to the row's index; hidden items do not answer.
TEST_F(MLMenuControls, ItemTextsAreFoundByKeyAndByHighlight)
{
    auto* menu = Make<tMLMenu>(nullptr, "menu");
    // A null text leaves the item without any texts, which the key 30 case tells apart from a key
    // that no item answers to.
    auto item = [&](tMLBaseControl* parent, const char* name, int key, const char* text) {
        auto* i = Make<tMLMenuItem>(parent, name);
        i->m_selectFnParam = key;
        if (text)
            i->SetTexts(text, nullptr);
        return i;
    };
    // This item shares key 20 with the next and comes first, so a lookup that ignored visibility
    // would return "Hidden twenty".
    item(menu, "hidden", 20, "Hidden twenty")->SetVisible(false);
    item(menu, "twenty", 20, "Twenty");
    item(menu, "bare", 30, nullptr);
    auto* table = Make<tMLTable>(menu, "table");
    auto* row = Make<tMLTableR>(table, "row");
    row->m_dataBinding = m_group + "nowhere/[rows]";
    // Inside the row the item answers to 5, the row's parameter, and no longer to its own 99. Both
    // keys are tried below.
    row->m_selectFnParam = 5;
    auto* cell = Make<tMLTableD>(row, "cell");
    tMLBaseControl* inRow = item(cell, "inrow", 99, "In row");
    for (const char* child : {"child0", "child1"}) {
        tMLBaseControl* c = MLControl_New((m_group + child).c_str(), 0, nullptr);
        c->SetTexts(child, nullptr);
        c->AppendTo(inRow);
    }
    // A null text here means the item is found but has no text (30). An empty one means that no
    // item answers to the key (99 and 7).
    const struct {
        int key;
        const char* text;
    } cases[] = {{20, "Twenty"}, {5, "In row"}, {99, ""}, {7, ""}, {30, nullptr}};
    for (const auto& c : cases) {
        const char* got = tMLMenu::GetItemText(menu, c.key);
        if (!c.text)
            EXPECT_EQ(got, nullptr) << c.key;
        else
            EXPECT_STREQ(got, c.text) << c.key;
    }
    // Child indexes count from 0, so 1 is the second child. Index 2 is past the end and gives an
    // empty string, as does the unknown key 7.
    EXPECT_STREQ(tMLMenu::GetItemChildText(menu, 5, 1), "child1");
    EXPECT_STREQ(tMLMenu::GetItemChildText(menu, 5, 2), "");
    EXPECT_STREQ(tMLMenu::GetItemChildText(menu, 7, 0), "");
    EXPECT_STREQ(MLMenu_GetHighlightedItemText(menu->GetChild()), "");
    // The state is set by hand, without a screen or a player. The search starts at the menu's
    // first child and has to go down through table, row and cell to reach this item.
    inRow->m_state = 1;
    EXPECT_STREQ(MLMenu_GetHighlightedItemText(menu->GetChild()), "In row");
}

// For the width of 40 used below this gives 40 / 2 + 7 = 27, a height that can only come from
// calling the function with the width already settled.
int32_t MLMenuControlsTestHeight(tMLBaseControl*, int32_t width)
{
    return width / 2 + 7;
}

TEST_F(MLMenuControls, HooksMeasureTheirHeightThroughTheFunction)
{
    auto* hooks = Make<tMLHooks>(nullptr, "hooks");
    hooks->m_initialWidth = 40;
    hooks->m_initialHeight = -1;
    hooks->m_minHeightFn = tMLSizeFunc::Find((m_group + "height").c_str(), true);
    hooks->m_minHeightFn->SetFunction(MLMenuControlsTestHeight);
    hooks->Layout();
    EXPECT_EQ(hooks->m_width, 40);  // no width function: measured as usual
    EXPECT_EQ(hooks->m_height, 27);
    EXPECT_EQ(hooks->GetContentWidth(), 0);
}

TEST_F(MLMenuControls, TabStripEndsTakeTheFirstAndLastStyles)
{
    auto* strip = Make<tMLTabContainer>(nullptr, "strip");
    strip->m_tabStyles[tMLTabContainer::kFirst] = Style("STabFirst");
    strip->m_tabStyles[tMLTabContainer::kNormal] = Style("STabNormal");
    strip->m_tabStyles[tMLTabContainer::kLast] = Style("STabLast");
    tMLStyle* plain = Style("STab");
    // Layout has to come first because it records the first and last placed tabs. The strip is
    // then set as the one being drawn, which is where a tab looks for its container's styles, and
    // cleared afterwards so that nothing leaks into later checks.
    auto styleOf = [&](const std::vector<tMLTab*>& tabs) {
        strip->Layout();
        MLTabContainer_SetDrawing(strip);
        std::vector<tMLStyle*> out;
        for (tMLTab* t : tabs) {
            t->ApplyContainerStyle();
            out.push_back(t->GetStyle());
        }
        MLTabContainer_SetDrawing(nullptr);
        return out;
    };
    auto* a = Make<tMLTab>(strip, "A");
    a->SetStyle(plain, false);
    a->m_initialWidth = 30;  // as a document might set it
    // A lone tab is both the first and the last placed, and it takes entry 0. Applying the style
    // also replaces the initial width of 30 with -100.
    EXPECT_EQ(styleOf({a}), std::vector<tMLStyle*>{strip->m_tabStyles[0]});
    EXPECT_EQ(a->m_initialWidth, -100);

    auto* b = Make<tMLTab>(strip, "B");
    auto* c = Make<tMLTab>(strip, "C");
    b->SetStyle(plain, false);
    c->SetStyle(plain, false);
    // A hidden tab is not placed, so A and C are the two ends although B lies between them.
    b->SetVisible(false);
    const std::vector<tMLStyle*> got = styleOf({a, b, c});
    EXPECT_EQ(got[0], strip->m_tabStyles[tMLTabContainer::kFirst]);
    EXPECT_EQ(got[2], strip->m_tabStyles[tMLTabContainer::kLast]);
    EXPECT_EQ(strip->m_firstPlaced, a);
    EXPECT_EQ(strip->m_lastPlaced, c);
    // Outside a container a tab keeps its style.
    b->SetStyle(plain, false);
    b->ApplyContainerStyle();
    EXPECT_EQ(b->GetStyle(), plain);
}

TEST_F(MLMenuControls, LoadProgressOnlyGrowsUntilReset)
{
    // A smaller positive value is ignored (40 after 60 stays 60), while zero and negative values
    // are taken as they are. After the 0, even 30 is accepted although 80 was reached before.
    const struct {
        int set, expected;
    } steps[] = {{60, 60}, {40, 60}, {80, 80}, {0, 0}, {30, 30}, {-5, -5}};
    for (const auto& s : steps) {
        MLProgress_SetProgress(s.set);
        EXPECT_EQ(MLProgress_GetProgress(), s.expected) << s.set;
    }
    // The progress is not held by the fixture, so it is put back to zero for whatever runs next.
    MLProgress_SetProgress(0);
}

TEST_F(MLMenuControls, DocumentBuildsMenusItemsSeparatorsAndHooks)
{
    // The menu names no alternate styles, and the hooks control no width function, so the
    // fallbacks for both are tested. SubMenu names the control that encloses the menu, which is
    // still being built when the item is read.
    Doc("Screens/m.xml",
        "<menulib><style Id='S'/><style Id='SI'/><style Id='SIS'/><style Id='SSep'/>"
        "<basectrl Id='croot' Style='S'>"
        "  <menu Id='menu' Style='S' StyleItem='SI' StyleItemSub='SIS' StyleSeperator='SSep'>"
        "    <menuitem Id='i1' Text='One' SubMenu='croot'/><seperator Id='sep'/><menuitem Id='i2'/>"
        "  </menu>"
        "  <menuitem Id='stray'/><seperator Id='straysep'/>"
        "  <hooks Id='h' Style='S' RenderFn='//mlhooktest/render' MinHeightFn='//mlhooktest/height'/>"
        "</basectrl></menulib>");
    tMLScreen::Type();
    auto* screen = new tMLScreen("m", false, false);
    tMLXML xml;
    xml.Load("Screens/m.xml", false, nullptr, screen);
    auto* menu = dynamic_cast<tMLMenu*>(tMLBaseControl::Find("menu", false));
    ASSERT_NE(menu, nullptr);
    // A missing alternate style takes the plain one.
    EXPECT_EQ(menu->m_styles[tMLMenu::kItemAlt], menu->m_styles[tMLMenu::kItem]);
    EXPECT_EQ(menu->m_styles[tMLMenu::kItemAltSub], menu->m_styles[tMLMenu::kItemSub]);
    auto* i1 = dynamic_cast<tMLMenuItem*>(tMLBaseControl::Find("i1", false));
    ASSERT_NE(i1, nullptr);
    EXPECT_EQ(i1->m_subMenu, tMLBaseControl::Find("croot", false));
    tMLBaseControl* sep = tMLBaseControl::Find("sep", false);
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(sep->GetStyle(), menu->m_styles[tMLMenu::kSeparator]);
    // Outside a menu, items and separators make nothing.
    EXPECT_EQ(tMLBaseControl::Find("stray", false), nullptr);
    EXPECT_EQ(tMLBaseControl::Find("straysep", false), nullptr);
    auto* h = dynamic_cast<tMLHooks*>(tMLBaseControl::Find("h", false));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_renderFn, tMLRenderFunc::Find("//mlhooktest/render", false));
    EXPECT_NE(h->m_minHeightFn, nullptr);
    EXPECT_EQ(h->m_minWidthFn, nullptr);
}

}  // namespace
