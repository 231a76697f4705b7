// Players in the menus: highlights moved by directions, shortcuts and the
// pointer, scrolling lists following them, checked states and radio groups,
// links and their actions, the history's highlight memory, pop-up levels
// and tool tips. The engine clock and the menu cues are recorded.

#include "MenuDocs.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLDataType.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLMenuControls.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PXAssetGroup.h"
#include "PXSysServices.h"
#include "PXVars.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Time stands still unless a test adds to this value, so limits can be tested to the millisecond.
uint32_t g_navNow = 5000;
uint32_t NavClock()
{
    return g_navNow;
}
std::vector<std::string> g_navCues;
void NavCue(const char* cue)
{
    g_navCues.push_back(cue);
}
// Each call is kept as "name:action:slot", with "-" for a null control. Tests pick calls out by
// the middle field, for example ":2:" for a hover or ":11:" for a sub-menu.
std::vector<std::string> g_navCalls;
void NavRecord(tMLBaseControl* c, tMLBaseControl*, int32_t action, int32_t slot, void*)
{
    g_navCalls.push_back(std::string(c ? c->GetName() : "-") + ":" + std::to_string(action) + ":" +
                         std::to_string(slot));
}

// The variables are defined with both a short name and a code. Bindings reach them by name through
// a path, and the tests read and write them by code.
constexpr uint32_t kNavVar = PXAsset_Code("nvar"), kNavMenuVar = PXAsset_Code("mvar");

class MLNavigate : public menu_test::tMenuDocs {
protected:
    // The base fixture runs first because the names below are built from its m_group. The clock,
    // sound hook and recorded lists are global, so each test starts them afresh.
    void SetUp() override
    {
        tMenuDocs::SetUp();
        tMLMenuManager::Get()->Reset();
        MenuLib_Init();
        PXSys_SetClockSource(NavClock, NavClock);
        g_navNow = 5000;
        g_navCues.clear();
        g_navCalls.clear();
        MenuLib_SetSoundHook(NavCue);
        m_accept = new tMLStyle((m_group + "SAccept").c_str());
        m_accept->m_acceptHighlight = 1;
        m_plain = new tMLStyle((m_group + "SPlain").c_str());
        for (tMLStyle* st : {m_accept, m_plain})
            st->m_minWidth = st->m_minHeight = 0;
        // Slot 0 is the player of nearly all tests. It is given pad 0 directly, so no test has to
        // wait for a pad to be picked up.
        tMLMenuManager::Get()->SetSlotInputMask(0, 1);
        tMLMenuManager::Get()->SetSlotPad(0, 0);
        PXAssetEx_RegisterTypes();
        m_ds = new tPXAssetEx("ds", PXAssetEx_GetType());
        ASSERT_TRUE(PXAssetPool_AddToGroup(m_ds, (m_group + "ds").c_str()));
        m_ds->AddRef();
        // Room is made for two entries, and indexes 0 and 1 fill it. A further variable needs a
        // larger count here.
        ASSERT_TRUE(m_ds->Vars().Init(2, 16));
        ASSERT_NE(m_ds->Vars().DefineVar(0, tPXVars::kInt, "v", kNavVar, 0, nullptr, 0), nullptr);
        ASSERT_NE(m_ds->Vars().DefineVar(1, tPXVars::kInt, "m", kNavMenuVar, 0, nullptr, 0), nullptr);
    }
    // The manager is reset before the hooks are removed, and the base fixture is torn down last,
    // the reverse of the set-up.
    void TearDown() override
    {
        tMLMenuManager::Get()->Reset();
        MenuLib_SetSoundHook(nullptr);
        PXSys_SetClockSource(nullptr, nullptr);
        tMenuDocs::TearDown();
    }
    tMLBaseControl* Control(tMLBaseControl* parent, int x, int y, int w, int h, tMLStyle* style = nullptr,
                            int32_t kind = 0)
    {
        return Place(new tMLBaseControl(NextName().c_str(), style, kind), parent, x, y, w, h);
    }
    // The running number keeps names unique within the group, so controls made in one test never
    // share a name.
    std::string NextName() { return m_group + "c" + std::to_string(++m_serial); }
    // A control made by the caller, placed and sized under the parent.
    tMLBaseControl* Place(tMLBaseControl* c, tMLBaseControl* parent, int x, int y, int w, int h)
    {
        // The initial and the current sizes are both written because the screens are frozen: no
        // layout runs that would work out the current ones.
        c->m_initialWidth = int16_t(w);
        c->m_initialHeight = int16_t(h);
        c->m_posX = int16_t(x);
        c->m_posY = int16_t(y);
        c->m_width = int16_t(w);
        c->m_height = int16_t(h);
        if (parent)
            c->AppendTo(parent);
        return c;
    }
    tMLBaseControl* Item(tMLBaseControl* parent, int x, int y, int w = 100, int h = 20)
    {
        return Control(parent, x, y, w, h, m_accept);
    }
    // A vertically scrolling list of n rows of a height.
    tMLBaseControl* List(tMLBaseControl* parent, int y, int visible, int n, int rowHeight,
                         std::vector<tMLBaseControl*>* rows)
    {
        tMLBaseControl* list = Control(parent, 0, y, 200, visible, m_plain);
        list->SetFlag2(tMLBaseControl::kVScrollOn, true);
        // The content height is set by hand for the same reason. Thirty rows of 20 in a list of
        // 100 give 600 units of content, of which 100 show at a time.
        list->m_contentHeight = int16_t(n * rowHeight);
        for (int i = 0; i < n; ++i)
            rows->push_back(Item(list, 0, i * rowHeight, 100, rowHeight));
        return list;
    }
    // A current screen holding a root control.
    tMLScreen* Screen(const char* name, tMLBaseControl** rootOut)
    {
        tMLScreen::Type();
        tMLScreen* s = tMLScreen::Find((m_group + name).c_str(), true);
        tMLBaseControl* root = Control(nullptr, 0, 0, 640, 480, m_plain);
        s->SetRoot(root);
        s->m_refresh = tMLScreen::kFrozen;  // the tests place the controls
        *rootOut = root;
        return s;
    }
    // Going to a screen is only queued by the first call. The screen becomes current, and takes
    // its first highlight, when the queue is run.
    void Enter(tMLScreen* s)
    {
        tMLMenuManager::Get()->QueueGoTo(s, 0, 0);
        tMLMenuManager::Get()->RunQueue();
    }
    // One frame with the given held and released buttons of a slot.
    void Frame(tMLScreen* s, uint32_t held, uint32_t pressed = 0, int32_t slot = 0)
    {
        tMLMenuManager::Get()->SetSlotHeld(slot, held);
        tMLMenuManager::Get()->SetSlotPressed(slot, pressed);
        s->UpdateCurrent();
        tMLMenuManager::Get()->SetSlotHeld(slot, 0);
        tMLMenuManager::Get()->SetSlotPressed(slot, 0);
        Settle();
    }
    // Lets the scroll motions arrive (100 ms steps, the longest a frame
    // moves them).
    static void Settle()
    {
        // The loop ends as soon as no motion is left. The bound of 100 steps keeps a motion that
        // never arrives from hanging the test.
        for (int i = 0; i < 100 && MLAnim_GetInstances(); ++i)
            MLAnim_UpdateInstances(MLAnim_GetInstances(), 100.0f);
    }
    int Cues(const char* cue) const
    {
        int n = 0;
        for (const std::string& c : g_navCues)
            n += c == cue;
        return n;
    }
    tMLActionFunc* Recorder(const char* name)
    {
        return MenuLib_BindAction((m_group + name).c_str(), NavRecord);
    }
    // Gives the full path of a variable in the fixture's data source. Tests put "==" in front of
    // it to bind a comparison instead of the plain value.
    std::string Ref(const char* var) const { return m_group + "ds/" + var; }

    tMLStyle* m_accept = nullptr;
    tMLStyle* m_plain = nullptr;
    tPXAssetEx* m_ds = nullptr;
    int m_serial = 0;
};

TEST_F(MLNavigate, DirectionsMoveTheHighlightAndAStuckSlotHearsNoMoveOnce)
{
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("rows", &root);
    tMLBaseControl* a = Item(root, 0, 0);
    tMLBaseControl* hidden = Item(root, 0, 20);
    // This control lies between the first and the next one, so moving down from y 0 must pass over
    // y 20 and land on y 40.
    hidden->SetFlag2(tMLBaseControl::kHideScrollBar, true);
    tMLBaseControl* b = Item(root, 0, 40);
    tMLBaseControl* c = Item(root, 0, 60);
    Enter(s);
    ASSERT_EQ(s->GetHighlight(0), a);
    EXPECT_EQ(a->m_state & 3, 1) << "a highlighted control shows over";
    Frame(s, 0x08);
    EXPECT_EQ(s->GetHighlight(0), b) << "\"HideScrollBar\" never takes the highlight";
    EXPECT_EQ(a->m_state & 3, 0);
    Frame(s, 0x08);
    EXPECT_EQ(s->GetHighlight(0), c);
    // Three held frames, an idle one and a fresh press make four refused moves, in addition to the
    // move that arrived here, and still only one cue.
    for (int i = 0; i < 3; ++i)
        Frame(s, 0x08);
    Frame(s, 0);
    Frame(s, 0x08);
    EXPECT_EQ(s->GetHighlight(0), c);
    EXPECT_EQ(Cues("NoMove"), 1) << "held, repeated and pressed again: one cue until the highlight moves";
    // Up moves to the middle item, which makes the cue available again. Down returns to the last
    // item, and only the second down is refused, bringing the count to 2.
    Frame(s, 0x04);
    Frame(s, 0x08);
    Frame(s, 0x08);
    EXPECT_EQ(Cues("NoMove"), 2);
    // Two slots on one control: one moving away leaves it over.
    tMLMenuManager::Get()->SetSlotInputMask(1, 2);
    tMLMenuManager::Get()->SetSlotPad(1, 1);
    s->SetHighlight(1, 7, c, -1, true);
    s->SetHighlight(0, 7, c, -1, true);
    // Only slot 1 moves up in this frame. The control it leaves must keep its over state because
    // slot 0 is still on it.
    Frame(s, 0x04, 0, 1);
    EXPECT_EQ(s->GetHighlight(1), b);
    EXPECT_EQ(s->GetHighlight(0), c);
    EXPECT_EQ(c->m_state & 3, 1);
}

TEST_F(MLNavigate, HoverActivationAfterJustOverASecondOnce)
{
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("hover", &root);
    tMLBaseControl* a = Item(root, 0, 0);
    tMLBaseControl* b = Item(root, 0, 20);
    a->SetFlag(tMLBaseControl::kAutoClick, true);
    b->SetFlag(tMLBaseControl::kAutoClick, true);
    // Both items share one recorder, so the hover count below is the total for the two.
    a->m_selectAction = b->m_selectAction = Recorder("hover");
    Enter(s);
    // Entering the screen may already have recorded calls for the first highlight, and these must
    // not be counted.
    g_navCalls.clear();
    auto hovers = [] {
        int n = 0;
        for (const std::string& c : g_navCalls)
            n += c.find(":2:") != std::string::npos;
        return n;
    };
    g_navNow += 1000;
    Frame(s, 0);
    EXPECT_EQ(hovers(), 0) << "1000 ms is not yet over a second";
    // The limit must be passed, not just reached: at 1000 ms nothing happens, at 1001 the control
    // activates. The 3000 ms that follow on the same control add no second activation.
    g_navNow += 1;
    Frame(s, 0);
    g_navNow += 3000;
    Frame(s, 0);
    EXPECT_EQ(hovers(), 1);
    // Another control's hover lets the first activate again.
    Frame(s, 0x08);
    g_navNow += 1001;
    Frame(s, 0);
    Frame(s, 0x04);
    g_navNow += 1001;
    Frame(s, 0);
    EXPECT_EQ(hovers(), 3);
}

TEST_F(MLNavigate, EachHistoryRecordGivesBackItsOwnHighlight)
{
    tMLBaseControl* rootA = nullptr;
    tMLBaseControl* rootB = nullptr;
    tMLScreen* a = Screen("recA", &rootA);
    tMLBaseControl* items[3];
    for (int i = 0; i < 3; ++i)
        items[i] = Item(rootA, 0, i * 20);
    tMLScreen* b = Screen("recB", &rootB);
    Item(rootB, 0, 0);
    auto goTo = [](tMLScreen* s) {
        tMLMenuManager::Get()->QueueGoTo(s, 0, 0);
        tMLMenuManager::Get()->RunQueue();
    };
    // A (left on its second item), B, A again (left on its third), B.
    Enter(a);
    Frame(a, 0x08);
    ASSERT_EQ(a->GetHighlight(0), items[1]);
    goTo(b);
    goTo(a);
    ASSERT_EQ(a->GetHighlight(0), items[0]) << "a go-to starts afresh";
    Frame(a, 0x08);
    Frame(a, 0x08);
    ASSERT_EQ(a->GetHighlight(0), items[2]);
    goTo(b);
    ASSERT_EQ(MLHistory_Back(true, 1, false), 1);
    EXPECT_EQ(a->GetHighlight(0), items[2]) << "the later visit's highlight";
    // Counted from the later visit to A, one step back is B and two steps back is the first A. The
    // return value is the number of steps taken.
    ASSERT_EQ(MLHistory_Back(true, 2, false), 2);
    ASSERT_EQ(MenuLib_GetCurrentScreen(), a);
    EXPECT_EQ(a->GetHighlight(0), items[1]) << "the first visit's highlight, kept by its record";
}

TEST_F(MLNavigate, BackReturnsWithTheHighlightRestoredByNameAndTheModifierStays)
{
    tMLBaseControl* rootA = nullptr;
    tMLBaseControl* rootB = nullptr;
    tMLScreen* a = Screen("histA", &rootA);
    Item(rootA, 0, 0);
    tMLBaseControl* second = Item(rootA, 0, 20);
    tMLScreen* b = Screen("histB", &rootB);
    tMLBaseControl* back = Item(rootB, 0, 0);
    // The lookup passes false, so it only finds the built-in function and does not make one. The
    // reference that came with it is given back on the next line.
    back->m_selectAction = tMLActionFunc::Find("//MenuLib/FPrev", false);
    back->m_selectAction->DropRef();
    Enter(a);
    Frame(a, 0x08);
    ASSERT_EQ(a->GetHighlight(0), second);
    tMLMenuManager::Get()->QueueGoTo(b, 0, 1);
    tMLMenuManager::Get()->RunQueue();
    ASSERT_EQ(MenuLib_GetCurrentScreen(), b);
    EXPECT_EQ(b->GetHighlight(0), back);
    EXPECT_EQ(second->m_state & 3, 0) << "the left screen's highlight is cleared";
    // 0x800000 is the back button, and 0x80, held at the same time, is the modifier that blocks
    // it.
    Frame(b, 0x80, 0x800000);
    EXPECT_EQ(MenuLib_GetCurrentScreen(), b) << "back with the modifier held stays";
    // 0x400000 activates the highlighted control, so this return goes through the entry's own
    // action and not through the back button. The single cue below shows that the blocked attempt
    // made no sound.
    Frame(b, 0, 0x400000);
    EXPECT_EQ(MenuLib_GetCurrentScreen(), a) << "the back entry returns";
    EXPECT_EQ(a->GetHighlight(0), second) << "restored by name";
    EXPECT_EQ(Cues("UI_GENERIC_TRANSITION_BACK#"), 1);
    // A remembered control that can no longer take the highlight gives way
    // to the default one.
    tMLMenuManager::Get()->QueueGoTo(b, 0, 1);
    tMLMenuManager::Get()->RunQueue();
    // The control is still found by its name, but being disabled it cannot take the highlight, so
    // the first item gets it instead.
    second->SetDisabled(true);
    Frame(b, 0, 0x800000);
    EXPECT_EQ(MenuLib_GetCurrentScreen(), a);
    EXPECT_EQ(a->GetHighlight(0), rootA->GetChild());
}

TEST_F(MLNavigate, ShortcutIdsStepThroughTheirGroup)
{
    // The buttons that step depend on the id: 0x08 and 0x04 for id 4, 0x02 and 0x01 for id 1,
    // 0x2000 and 0x1000 for id 15. A button that does not belong to the id, or an id without a
    // group to step through, gives 0.
    struct Case {
        int32_t id;
        uint32_t pressed;
        int32_t step;
    } cases[] = {{4, 0x08, 1}, {4, 0x04, -1}, {1, 0x02, 1}, {1, 0x01, -1}, {5, 0x08, 1}, {15, 0x2000, 1},
                 {15, 0x1000, -1}, {4, 0x10, 0}, {39, 0x08, 0}, {54, 0x08, 0}, {55, 0x08, 0}, {200, 0x08, 0}};
    for (const Case& k : cases)
        EXPECT_EQ(MenuLib_ShortcutStep(k.id, k.pressed), k.step) << "id " << k.id << " bits " << k.pressed;
    // A group of three tabs on shortcut id 4.
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("tabs", &root);
    auto* tabStyle = new tMLStyle((m_group + "STab").c_str());
    tabStyle->m_acceptHighlight = 1;
    // All three tabs get the shortcut through their shared style, which is what makes them one
    // group.
    tabStyle->m_shortCut = 4;
    tabStyle->m_shortCutAction = 6;
    tMLBaseControl* tabs[3];
    for (int i = 0; i < 3; ++i)
        tabs[i] = Control(root, i * 100, 0, 100, 20, tabStyle);
    Enter(s);
    ASSERT_EQ(s->GetHighlight(0), tabs[0]);
    // Shortcuts are read from the pressed buttons, not the held ones. The steps go from tab 0 to
    // 1, on to 2, and back to 1.
    Frame(s, 0, 0x08);
    EXPECT_EQ(s->GetHighlight(0), tabs[1]);
    Frame(s, 0, 0x08);
    Frame(s, 0, 0x04);
    EXPECT_EQ(s->GetHighlight(0), tabs[1]);
}

TEST_F(MLNavigate, ScrollingListFollowsTheHighlightAtMostFortyFivePercentAPress)
{
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("list", &root);
    std::vector<tMLBaseControl*> rows;
    tMLBaseControl* list = List(root, 0, 100, 30, 20, &rows);
    Enter(s);
    ASSERT_EQ(s->GetHighlight(0), rows[0]);
    // Row 1 ends at 40, which is still above the mark at 45 of 100. Row 2 ends at 60, so the next
    // press scrolls by 15 to bring its bottom to the mark.
    Frame(s, 0x08);
    EXPECT_EQ(list->m_scroll, 0) << "a row inside the upper 45 % scrolls nothing";
    Frame(s, 0x08);
    ASSERT_EQ(s->GetHighlight(0), rows[2]);
    EXPECT_EQ(rows[2]->GetTopIn(list) + 20 - list->m_scroll, 45) << "bottom at 45 %";
    // Each row adds 20 to the scroll, well under the limit for one press, so the highlight
    // advances every time. At row 12, which ends at 260, the scroll is 215.
    for (int i = 0; i < 10; ++i) {
        Frame(s, 0x08);
        ASSERT_EQ(s->GetHighlight(0), rows[size_t(3 + i)]) << "scroll " << list->m_scroll;
    }
    EXPECT_EQ(rows[12]->GetTopIn(list) + 20 - list->m_scroll, 45);
    // Turning up from the 45 % mark to the 55 % one is more than a step: the
    // first press only scrolls.
    int16_t before = list->m_scroll;
    // Row 11 starts at 220, and having its top at 55 needs a scroll of 165. That is 50 away from
    // 215, so the press is cut to 45 and stops at 170 with the highlight unmoved.
    Frame(s, 0x04);
    EXPECT_EQ(s->GetHighlight(0), rows[12]);
    EXPECT_EQ(before - list->m_scroll, 45);
    // The first of these presses needs only the 5 units that were left and reaches row 11. The
    // other two go to rows 10 and 9, ending at a scroll of 180 - 55 = 125.
    for (int i = 0; i < 3; ++i)
        Frame(s, 0x04);
    ASSERT_EQ(s->GetHighlight(0), rows[9]);
    EXPECT_EQ(rows[9]->GetTopIn(list) - list->m_scroll, 55) << "moving up: top at 55 %";
    // Page down: the farthest row within 0.9 of the visible height below
    // the visible area's bottom.
    const int32_t bottom = list->m_scroll + 100;
    tMLBaseControl* scroll = nullptr;
    // The visible area now ends at 225, so a page reaches down to 315. Row 14 ends at 300 and is
    // the farthest that fits, 75 below the edge, while row 15 would end 95 below it.
    tMLBaseControl* paged = rows[9]->MoveVertical(false, 50, 0, &scroll, true, 0);
    EXPECT_LE(paged->GetTopIn(list) + 20 - bottom, 90);
    EXPECT_GT(paged->GetTopIn(list) + 20 - bottom, 70) << "as far as the page goes";
    // A long jump is cut: a row far below a gap takes several presses.
    tMLBaseControl* rootGap = nullptr;
    tMLScreen* g = Screen("gap", &rootGap);
    tMLBaseControl* gapList = Control(rootGap, 0, 0, 200, 100, m_plain);
    gapList->SetFlag2(tMLBaseControl::kVScrollOn, true);
    gapList->m_contentHeight = 600;
    tMLBaseControl* top = Item(gapList, 0, 0);
    tMLBaseControl* far = Item(gapList, 0, 300);
    Enter(g);
    ASSERT_EQ(g->GetHighlight(0), top);
    // The far item ends at 320, so bringing its bottom to the mark takes a scroll of 275. At 45 a
    // press that needs several presses, and until it is near enough the highlight stays on the top
    // item.
    Frame(g, 0x08);
    EXPECT_EQ(g->GetHighlight(0), top);
    EXPECT_EQ(gapList->m_scroll, 45) << "never more than 45 % a press";
    int presses = 1;
    // The count of 20 only stops the loop from running forever if the far item is never reached.
    while (g->GetHighlight(0) != far && presses < 20) {
        const int16_t before = gapList->m_scroll;
        Frame(g, 0x08);
        EXPECT_LE(gapList->m_scroll - before, 45);
        ++presses;
    }
    EXPECT_EQ(g->GetHighlight(0), far);
    EXPECT_GT(presses, 3);
    EXPECT_EQ(Cues("NoMove"), 0) << "scrolling counts as moving";
}

TEST_F(MLNavigate, ScrollsEaseToTheirTargetAndPressesCountFromWhereTheyGo)
{
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("eased", &root);
    std::vector<tMLBaseControl*> rows;
    tMLBaseControl* list = List(root, 0, 100, 30, 20, &rows);
    Enter(s);
    // Setting the highlight directly leaves the scroll at 0, so the motion measured below starts
    // from rest at the top.
    s->SetHighlight(0, 7, rows[2], -1, true);
    // A press without the frames that move the motion.
    tMLMenuManager::Get()->SetSlotHeld(0, 0x08);
    s->UpdateCurrent();
    tMLMenuManager::Get()->SetSlotHeld(0, 0);
    ASSERT_EQ(s->GetHighlight(0), rows[3]);
    EXPECT_EQ(list->m_scroll, 0) << "the scroll has not jumped";
    EXPECT_EQ(list->GetScrollTarget(), 35) << "row 3's bottom (80) at 45 of 100";
    // A second press before it arrives counts from the target, not from 0.
    tMLMenuManager::Get()->SetSlotHeld(0, 0x08);
    s->UpdateCurrent();
    tMLMenuManager::Get()->SetSlotHeld(0, 0);
    ASSERT_EQ(s->GetHighlight(0), rows[4]);
    // Row 4 ends at 100, so its target is 100 - 45 = 55. Counted from the target of 35 this is a
    // step of 20; counted from the actual scroll of 0 it would be 55 and would be cut to 45.
    EXPECT_EQ(list->GetScrollTarget(), 55);
    // Accelerating from rest at 0.01 px/ms^2: 0.5 px after 10 ms, 8 px after 40.
    std::vector<int> at;
    for (int i = 0; i < 4; ++i) {
        // The scroll is a whole number, so the 0.5 px covered in the first 10 ms still reads as 0.
        MLAnim_UpdateInstances(MLAnim_GetInstances(), 10.0f);
        at.push_back(list->m_scroll);
    }
    EXPECT_EQ(at[0], 0);
    EXPECT_NEAR(at[3], 8, 1);
    EXPECT_LT(at[1], at[3]);
    Settle();
    EXPECT_EQ(list->m_scroll, 55) << "arrives at rest on the target";
    // The lookup passes false so that it does not make a new motion for the list. Null means that
    // the finished one is gone.
    EXPECT_EQ(MLAnim2DVec_Get(0, list, false), nullptr) << "and the motion ends";
}

TEST_F(MLNavigate, EnteringAListFromBelowStartsAtItsEnd)
{
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("enter", &root);
    tMLBaseControl* above = Item(root, 0, 0);
    std::vector<tMLBaseControl*> rows;
    tMLBaseControl* list = List(root, 20, 100, 10, 20, &rows);
    tMLBaseControl* below = Item(root, 0, 130);
    Enter(s);
    s->SetHighlight(0, 7, below, -1, true);
    // The item below is left upwards, so the list is entered at its last row and scrolled to its
    // limit. Coming down from the item above must undo this, ending at row 0 with the scroll back
    // at 0.
    Frame(s, 0x04);
    EXPECT_EQ(s->GetHighlight(0), rows[9]);
    EXPECT_EQ(list->m_scroll, list->GetScrollLimit());
    s->SetHighlight(0, 7, above, -1, true);
    Frame(s, 0x08);
    EXPECT_EQ(s->GetHighlight(0), rows[0]);
    EXPECT_EQ(list->m_scroll, 0);
}

TEST_F(MLNavigate, RadioGroupsAndUncheckingWriteTheirVariable)
{
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("radio", &root);
    tMLBaseControl* radio[3];
    for (int i = 0; i < 3; ++i) {
        radio[i] = Item(root, 0, i * 20);
        radio[i]->SetFlag(tMLBaseControl::kCheckable, true);
        radio[i]->m_radioGroup = 1;
        radio[i]->m_selectFnParam = i;
        // Each control shows as checked while the variable equals its own parameter, so the three
        // of them share one variable holding 0, 1 or 2.
        ASSERT_TRUE(radio[i]->SetCheckedBinding(("==" + Ref("v")).c_str()));
    }
    m_ds->Vars().SetInt(kNavVar, 0);
    Enter(s);
    radio[0]->SetChecked(true);
    Frame(s, 0x08);
    // The previous frame moved the highlight to the second control, and this one activates it,
    // which writes its parameter 1.
    Frame(s, 0, 0x400000);
    EXPECT_EQ(m_ds->Vars().GetInt(kNavVar), 1) << "the second of three writes 1";
    EXPECT_TRUE(radio[1]->IsChecked());
    // Unchecking an "==" control with parameter 0 writes (0 == 0).
    tMLBaseControl* box = Item(root, 0, 100);
    ASSERT_TRUE(box->SetCheckedBinding(("==" + Ref("v")).c_str()));
    m_ds->Vars().SetInt(kNavVar, 0);
    box->SetChecked(true);
    // The 1 that is written no longer equals the parameter 0, so the variable now agrees with the
    // box being unchecked.
    box->ChangeChecked(false);
    EXPECT_EQ(m_ds->Vars().GetInt(kNavVar), 1);
}

// The links a text has, read as the text layout draws them: a tag ending in
// '/' opens one, the next tag closes it; doubled braces and "[...]" tags are
// none, and neither is a picture tag.
TEST(MLLinks, TextsCountTheLinksTheLayoutDraws)
{
    struct {
        const char* text;
        int32_t count;
        const char* first;  // the first link's tag
    } cases[] = {
        {"plain", 0, ""},
        {"{//Screens/icon} a picture", 0, ""},
        {"{FGoTo//Screens/Main/a 1f/}here{}", 1, "FGoTo//Screens/Main/a 1f"},
        {"{A 1/}x{} and {B 2/}y{}", 2, "A 1"},
        {"{A 1/}x{B 2/}y", 1, "A 1"},
        {"{{A 1/}x", 0, ""},
        {"[{A 1/}]x{B/}y{}", 1, "B"},
        {"{A 1/}x{}{unclosed", 1, "A 1"},
        {"{/}x{}", 1, ""},
    };
    // The cases cover the limits: a link whose closing tag is missing does not count, an empty tag
    // before the '/' does. An index equal to the count is already out of range and gives an empty
    // text.
    for (const auto& c : cases) {
        auto* control = new tMLBaseControl("linkcase", nullptr, 0);
        control->SetTexts(c.text, nullptr);
        EXPECT_EQ(control->GetLinkCount(), c.count) << c.text;
        EXPECT_EQ(control->GetLinkText(0), c.first) << c.text;
        EXPECT_EQ(control->GetLinkText(c.count), "") << c.text;
        control->DropRef();
    }
}

TEST_F(MLNavigate, LinksRunTheirFunctionOrQueueTheirScreen)
{
    tMLScreen::Type();
    // The screen is made under a fixed path and not under the fixture's group, because the link
    // below spells the path out in full.
    tMLScreen* target = tMLScreen::Find("//Screens/Main/linktarget", true);
    ASSERT_NE(target, nullptr);
    target->DropRef();
    target->SetRoot(Control(nullptr, 0, 0, 10, 10));
    target->m_refresh = tMLScreen::kFrozen;
    auto* c = new tMLBaseControl((m_group + "ctext").c_str(), nullptr, 0);
    char text[160];
    // The parameter is written in hexadecimal, so 31 appears in the text as "1f" and must come out
    // as 31 again when the screen opens.
    std::snprintf(text, sizeof text, "See {FGoTo//Screens/Main/%s %x/}that{} or {%s 7/}this{}", "linktarget", 31u,
                  (m_group + "rec").c_str());
    Recorder("rec");
    c->SetTexts(text, nullptr);
    ASSERT_EQ(c->GetLinkCount(), 2);
    c->SelectLink(0);
    // A link to a screen runs no function of the test. It queues the screen, and the parameter can
    // only be read as the open value once the queue has run.
    EXPECT_TRUE(c->RunAction(0, nullptr, kMLActionActivate));
    ASSERT_EQ(MenuLib_GetQueuedCount(), 1);
    EXPECT_EQ(tMLMenuManager::Get()->GetQueued(0), target);
    tMLMenuManager::Get()->RunQueue();
    EXPECT_EQ(tMLMenuManager::Get()->GetOpenValue(tMLMenuManager::Get()->FindScreen(target)), 31);
    c->SelectLink(1);
    EXPECT_TRUE(c->RunAction(3, nullptr, kMLActionActivate));
    ASSERT_EQ(g_navCalls.size(), 1u);
    // The fields are the control's name, the action 0 for an activation, and the slot 3 given to
    // RunAction. The link's parameter is not passed along but left in m_linkParam.
    EXPECT_EQ(g_navCalls[0], "ctext:0:3");
    EXPECT_EQ(c->m_linkParam, 7);
    // Bad links run nothing: an unknown name, a malformed parameter.
    c->SetTexts("{NoSuchFunction 1/}a{} {FGoTo zz/}b{}", nullptr);
    c->SelectLink(0);
    EXPECT_FALSE(c->RunAction(0, nullptr, kMLActionActivate));
    c->SelectLink(1);
    tMLScreen* none = nullptr;
    c->GetAction(&none);
    // "zz" is not a hexadecimal number, so the parameter becomes 0 and the 7 of the earlier link
    // does not linger.
    EXPECT_EQ(c->m_linkParam, 0);
    c->SelectLink(9);
    EXPECT_EQ(c->m_link, 1) << "cut to the last link";
    c->DropRef();
}

TEST_F(MLNavigate, PointerHighlightsWhatItIsOverAndParallelRaysHitNothing)
{
    float hit[2] = {};
    const float o[3] = {1, 2, 10}, e[3] = {3, 4, -10};
    // The ray goes from z 10 to z -10 and meets the plane z = 0 halfway, so the hit is the middle
    // of the end points: (1 + 3) / 2 = 2 and (2 + 4) / 2 = 3.
    ASSERT_TRUE(MenuLib_RayToScreenPlane(o, e, hit));
    EXPECT_FLOAT_EQ(hit[0], 2.0f);
    EXPECT_FLOAT_EQ(hit[1], 3.0f);
    // Over the whole ray z changes by only 0.0005, which is treated as parallel to the plane and
    // not extended to a very distant hit.
    const float flat[3] = {3, 4, 10.0005f};
    EXPECT_FALSE(MenuLib_RayToScreenPlane(o, flat, hit));
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("pointer", &root);
    tMLBaseControl* a = Item(root, 0, 0);
    tMLBaseControl* b = Item(root, 0, 40);
    Enter(s);
    ASSERT_EQ(root->HandlePointerAt(10, 45, 0), b);
    ASSERT_EQ(root->HandlePointerAt(10, 5, 0), a);
    // The pointer is only stored here, and the next frame moves the highlight to what lies under
    // it, without a direction being held.
    s->SetPointer(0, 10, 45);
    Frame(s, 0);
    EXPECT_EQ(s->GetHighlight(0), b);
    s->SetPointer(0, 300, 300);
    Frame(s, 0);
    EXPECT_EQ(s->GetHighlight(0), nullptr) << "nothing under the pointer";
    EXPECT_EQ(s->GetPending(0), b) << "the pending highlight stays for the next direction";
    // With no highlight, the direction starts from the pending control, so a player can go back
    // from the pointer to the buttons without losing the place.
    Frame(s, 0x08);
    EXPECT_NE(s->GetHighlight(0), nullptr);
}

class MLPopups : public MLNavigate {
protected:
    // A menu of n items of a height (of the menu kind when asked).
    tMLBaseControl* Menu(int n, int itemHeight, bool menuKind)
    {
        tMLBaseControl* menu = Control(nullptr, 0, 0, 100, n * itemHeight, m_plain, menuKind ? 10 : 0);
        // The height is left open at -1 so that it can follow the items, unlike that of the other
        // controls here.
        menu->m_initialHeight = -1;
        for (int i = 0; i < n; ++i) {
            tMLBaseControl* item = Item(menu, 0, i * itemHeight, 100, itemHeight);
            item->m_initialWidth = 100;
            item->m_initialHeight = int16_t(itemHeight);
            // Ids start at 10, so the item at index i is identified by 10 + i and cannot be
            // mistaken for a variable still at its initial 0.
            item->m_selectFnParam = 10 + i;
        }
        return menu;
    }
};

TEST_F(MLPopups, DropDownNearTheBottomOpensWhereItFits)
{
    MenuLib_SetLayout(640, 480, 1.0f, 1.0f);  // 640 x 480 from the roots' origin
    tMLBaseControl* anchor = Control(nullptr, 0, 0, 80, 20, m_accept);
    // The menus are 20 per item and the anchor is 20 high. At 440 the space below starts at 460
    // and a menu of 80 would end at 540, past 480, so it opens above at 440 - 80 = 360. Thirty
    // items need 600: with the anchor at 340 there are 340 above and 120 below, and at 40 there
    // are 40 above and 420 below.
    struct Case {
        int anchorY;
        int items;
        int y;           // where the menu starts
        int transition;  // 1 above, 2 below
        int limit;       // the scroll height it is limited to (0: none)
    } cases[] = {
        {0, 4, 20, 2, 0},      // fits below
        {440, 4, 360, 1, 0},   // near the bottom: above, where it fits
        {340, 30, 0, 1, 340},  // fits nowhere, more room above: from the top
        {40, 30, 60, 2, 420},  // fits nowhere, more room below: below, limited
    };
    for (const Case& k : cases) {
        anchor->m_posY = int16_t(k.anchorY);
        // Placing a menu changes its position, flags and scroll height, so each case needs a new
        // one.
        tMLBaseControl* menu = Menu(k.items, 20, false);
        const int32_t t = MenuLib_PlacePopup(menu, anchor, 2, nullptr, 0);
        EXPECT_EQ(menu->m_posY, k.y) << "anchor at " << k.anchorY;
        EXPECT_EQ(t, k.transition) << "anchor at " << k.anchorY;
        if (k.limit) {
            EXPECT_TRUE(menu->m_flags2 & tMLBaseControl::kVScrollOn);
            EXPECT_EQ(menu->m_scrollHeight, k.limit) << "anchor at " << k.anchorY;
        }
        EXPECT_EQ(menu->m_posX, 0);
        menu->DropRef();
    }
    anchor->DropRef();
}

TEST_F(MLPopups, ChainedChoiceClosesTheChainAndWritesItsIdIntoTheMenuControl)
{
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("chain", &root);
    tMLBaseControl* opener = Item(root, 0, 0);
    opener->m_dataBinding = Ref("m");
    // The "menu" data type makes the chosen item's id go into the variable bound to the opener,
    // not to the item itself.
    opener->m_dataType = uint8_t(tMLBaseControl::tDataType::FindByName("menu"));
    Enter(s);
    tMLBaseControl* first = Menu(3, 20, true);
    tMLBaseControl* sub = Menu(3, 20, true);
    ASSERT_TRUE(MenuLib_OpenPopup(0, first, opener, 2, nullptr, 0));
    EXPECT_EQ(s->GetHighlight(0), first->GetChild());
    EXPECT_EQ(Cues("OpenMenu"), 1);
    // The second level is opened from an item of the first, which chains the two. Activating an
    // item in the sub-menu must then close both levels.
    ASSERT_TRUE(MenuLib_OpenPopup(0, sub, first->GetChild(), 4, nullptr, 0));
    ASSERT_EQ(MenuLib_GetPopupCount(), 2);
    Frame(s, 0x08);
    ASSERT_EQ(s->GetHighlight(0), sub->GetChild()->GetNext());
    Frame(s, 0, 0x400000);
    EXPECT_EQ(MenuLib_GetPopupCount(), 0);
    // One step down from the first item is index 1, whose id is 10 + 1.
    EXPECT_EQ(m_ds->Vars().GetInt(kNavMenuVar), 11) << "the chosen item's id";
    EXPECT_EQ(s->GetHighlight(0), opener);
    // The menus have no parent, so the test still holds its own reference after they close and has
    // to give it back.
    first->DropRef();
    sub->DropRef();
}

TEST_F(MLPopups, HighlightingAMenuItemWithASubMenuTellsItsActionAndOpensTheSubMenu)
{
    // Its own action is told with -1; without one, the root's action with
    // the slot the select came from.
    for (bool own : {true, false}) {
        tMLBaseControl* root = nullptr;
        tMLScreen* s = Screen(own ? "subown" : "subroot", &root);
        root->m_selectAction = Recorder("rootaction");
        auto* item = static_cast<tMLMenuItem*>(Place(new tMLMenuItem(NextName().c_str(), m_accept), root, 0, 0, 100, 20));
        if (own)
            item->m_selectAction = Recorder("itemaction");
        tMLBaseControl* sub = Menu(2, 20, true);
        item->SetSubMenu(sub);
        g_navCalls.clear();
        // Entering the screen highlights its only item, and that alone must tell the action and
        // open the sub-menu, without a button being pressed.
        Enter(s);
        // The highlight can bring other calls as well, so only those with action code 11 are
        // compared.
        std::vector<std::string> told;  // the sub-menu calls (code 11)
        for (const std::string& c : g_navCalls)
            if (c.find(":11:") != std::string::npos)
                told.push_back(c);
        ASSERT_EQ(told.size(), 1u) << "own " << own;
        EXPECT_EQ(told[0], std::string(own ? item->GetName() : root->GetName()) + (own ? ":11:-1" : ":11:0"));
        ASSERT_EQ(MenuLib_GetPopupCount(), 1) << "own " << own;
        // Pop-up levels are numbered from 1, so the count is also the number of the top level.
        EXPECT_EQ(MenuLib_GetPopupRoot(1), sub);
        EXPECT_EQ(s->GetHighlight(0), sub->GetChild()) << "the highlight goes into the sub-menu";
        // The reset closes the pop-up before its menu is released. It also clears the slots, so
        // slot 0 is set up again for the second round.
        tMLMenuManager::Get()->Reset();
        tMLMenuManager::Get()->SetSlotInputMask(0, 1);
        tMLMenuManager::Get()->SetSlotPad(0, 0);
        sub->DropRef();
    }
}

TEST_F(MLPopups, BackClosesTheTopLevelAndATenthLevelIsRefused)
{
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("levels", &root);
    tMLBaseControl* opener = Item(root, 0, 0);
    Enter(s);
    std::vector<tMLBaseControl*> menus;
    for (int i = 0; i < 10; ++i)
        menus.push_back(Menu(2, 20, false));
    // Every level is opened from the first item of the one before, so nine menus form one chain
    // hanging from the opener.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(MenuLib_OpenPopup(0, menus[size_t(i)], i ? menus[size_t(i - 1)]->GetChild() : opener, 2, nullptr, 0));
    // The refused menu must leave the existing nine levels as they are.
    EXPECT_FALSE(MenuLib_OpenPopup(0, menus[9], menus[8]->GetChild(), 2, nullptr, 0));
    EXPECT_EQ(MenuLib_GetPopupCount(), 9);
    Frame(s, 0, 0x800000);
    EXPECT_EQ(MenuLib_GetPopupCount(), 8) << "back closes only the top level";
    EXPECT_EQ(Cues("BackAMenu"), 1);
    EXPECT_EQ(s->GetHighlight(0), menus[7]->GetChild());
    // An opener that selects on highlight takes the chained levels with it.
    menus[6]->GetChild()->m_selectAction = MLFunc_GetBuiltIn(kMLBuiltInSetDSOnHighlight);
    Frame(s, 0, 0x800000);
    EXPECT_EQ(MenuLib_GetPopupCount(), 0);
    for (tMLBaseControl* m : menus)
        m->DropRef();
}

TEST_F(MLPopups, ToolTipsPickTheirBoxAndGoAfterTenSeconds)
{
    MenuLib_SetLayout(640, 480, 1.0f, 1.0f);
    tMLBaseControl::Type();
    // Making the group also makes it the current one, so the earlier group is put back once the
    // boxes have been made in it.
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//MenuLib/Main/", true);
    auto* box = static_cast<tMLBaseControl*>(PXAssetPool_GetAsset("CToolTipBox", kMLControlCode, true));
    auto* boxML = static_cast<tMLBaseControl*>(PXAssetPool_GetAsset("CToolTipBoxML", kMLControlCode, true));
    PXAssetPool_SetCurrentGroup(saved);
    ASSERT_TRUE(box && boxML);
    box->SetStyle(m_plain, false);
    boxML->SetStyle(m_plain, false);
    tMLBaseControl* root = nullptr;
    tMLScreen* s = Screen("tips", &root);
    tMLBaseControl* shortTip = Item(root, 0, 0);
    tMLBaseControl* longTip = Item(root, 0, 20);
    // Forty characters is the longest text that still takes the single-line box, and the other
    // item's text is longer than that.
    shortTip->SetTexts("Short", "Forty characters of text exactly, here..");
    ASSERT_EQ(std::string(shortTip->GetSubText()).size(), 40u);
    longTip->SetTexts("Long", "Forty-one characters of text, here they are");
    Enter(s);
    // The highlight is 2002 ms old when the frame runs, while the slot's last activity, stamped in
    // between, is 1001 ms old.
    g_navNow += 1001;
    tMLMenuManager::Get()->StampSlotActivity(0);
    g_navNow += 1001;
    // The tool tip finds its box by path, so this makes sure the one prepared above is what the
    // path leads to. The lookup adds a reference, which is dropped right after.
    ASSERT_EQ(PXAssetPool_GetAsset("//MenuLib/Main/CToolTipBox", kMLControlCode, false), box);
    box->DropRef();
    Frame(s, 0);
    ASSERT_EQ(MenuLib_GetPopupCount(), 1);
    ASSERT_TRUE(MenuLib_IsToolTipOpen());
    EXPECT_EQ(MenuLib_GetPopupRoot(MenuLib_GetPopupCount()), box);
    EXPECT_EQ(s->GetHighlight(0), shortTip) << "the tool tip takes no highlight";
    g_navNow += 10001;
    Frame(s, 0);
    EXPECT_FALSE(MenuLib_IsToolTipOpen()) << "gone after ten seconds";
    // This is as long a wait as the one that first opened the tip, so only the unchanged highlight
    // can be what keeps it closed.
    g_navNow += 2001;
    Frame(s, 0);
    EXPECT_FALSE(MenuLib_IsToolTipOpen()) << "and not back while the highlight stays";
    // The long text takes the multi-line box, at least a third of its width wide.
    s->ShowToolTip(longTip);
    ASSERT_TRUE(MenuLib_IsToolTipOpen());
    EXPECT_EQ(MenuLib_GetPopupRoot(MenuLib_GetPopupCount()), boxML);
    // The box should be at least a third of the text's width measured on one line, but no more
    // than 300. The single-line box has no minimum and gives 0.
    const int32_t third = MLStyle_MeasureText(boxML->GetStyle(), longTip->GetSubText()) / 3;
    EXPECT_EQ(MenuLib_GetToolTipMinWidth(longTip->GetSubText(), boxML), std::min(third, 300));
    EXPECT_EQ(MenuLib_GetToolTipMinWidth(shortTip->GetSubText(), box), 0);
    Frame(s, 0x08);
    EXPECT_FALSE(MenuLib_IsToolTipOpen()) << "a highlight change dismisses it";
    // Two functions naming each other stop after a few rounds.
    static std::string tipA, tipB;
    tipA = m_group + "tipA";
    tipB = m_group + "tipB";
    // Each function sets the other one's name as the tool tip. Since a text that names a function
    // is looked up and run, the two would go on calling each other without a limit on the rounds.
    auto setTip = [](tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void* u) {
        MenuLib_GetGlobalDS()->SetToolTip(static_cast<std::string*>(u)->c_str());
    };
    MenuLib_BindAction(tipA.c_str(), setTip)->m_user = &tipB;
    MenuLib_BindAction(tipB.c_str(), setTip)->m_user = &tipA;
    shortTip->SetTexts("Short", tipA.c_str());
    s->ShowToolTip(shortTip);
    EXPECT_TRUE(MenuLib_IsToolTipOpen()) << "the last name shows as text";
}

}  // namespace
