// The debug list: items and their four columns, what Run returns for each
// action result, and one frame of rows and the cursor item's panel read back
// from the headless screen.
#include "PXLib/PXDevPages/DebugPageScreen.h"

#include "PXAssetDebugList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace debug_page_test;

namespace {

struct tChooser {
    int index = -1;  // the item chosen by the next Run; -1 none
    int inputCalls = 0;
};

void ChooseByIndex(tPXAssetDebugList* list, void* user)
{
    auto* c = static_cast<tChooser*>(user);
    ++c->inputCalls;
    tPXAssetDebugList::tItem* item = list->First();
    for (int i = 0; item && i < c->index; ++i)
        item = item->next;
    if (c->index >= 0)
        list->Choose(item);
}

// Returns the results queued in its user data, one per call.
struct tScript {
    std::vector<int> results;
    size_t calls = 0;
};

int Scripted(void* user)
{
    auto* s = static_cast<tScript*>(user);
    return s->results[std::min(s->calls++, s->results.size() - 1)];
}

struct tPanelSpy {
    int calls = 0;
    tPX2DRect viewport;
};

void PanelSpy(void* user)
{
    auto* s = static_cast<tPanelSpy*>(user);
    ++s->calls;
    s->viewport = PX2D_GetViewport();
    const tPX2DRect& v = s->viewport;
    const tPX2DVertex quad[4] = {{v.x0, v.y0 + 100, 0xFF00FF00u},
                                 {v.x0 + 20, v.y0 + 100, 0xFF00FF00u},
                                 {v.x0, v.y0 + 120, 0xFF00FF00u},
                                 {v.x0 + 20, v.y0 + 120, 0xFF00FF00u}};
    PX2D_DrawPolygon(quad, 4, 1);
}

class AssetDebugList : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        if (!screen.Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        PXAssetDebugList_SetInput(ChooseByIndex, &chooser);
    }
    void TearDown() override { PXAssetDebugList_SetInput(nullptr, nullptr); }
    tDebugPageScreen screen;
    tChooser chooser;
};

TEST(AssetDebugListItems, ColumnsHoldCopiesAndOnlyFourExist)
{
    tPXAssetDebugList list;
    char text[16] = "first";
    tPXAssetDebugList::tItem* a = list.AddItem(nullptr, nullptr, nullptr, nullptr, text);
    tPXAssetDebugList::tItem* b = list.AddItem(nullptr, nullptr, nullptr, nullptr, "second");
    std::strcpy(text, "value");
    for (int column : {1, 2, 3, 4, -1})
        list.SetItemText(a, column, text);
    list.SetItemText(b, 2, "old");
    list.SetItemText(b, 2, "new");
    std::strcpy(text, "gone");

    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.First(), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->previous, a);
    EXPECT_EQ(list.GetCursor(), a) << "the first item is the cursor";
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(a, 0), "first");
    for (int column : {1, 2, 3})
        EXPECT_STREQ(tPXAssetDebugList::GetItemText(a, column), "value") << column;
    EXPECT_EQ(tPXAssetDebugList::GetItemText(a, 4), nullptr);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(b, 2), "new");
    EXPECT_EQ(tPXAssetDebugList::GetItemText(b, 1), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.GetCursor(), nullptr);
}

TEST_F(AssetDebugList, RunReturnsWhatTheChosenActionAsksFor)
{
    const struct {
        std::vector<int> results;  // of the action, call by call
        int run;
        size_t calls;
    } cases[] = {
        {{0}, 2, 1},       {{1}, 1, 1},       {{2}, 2, 1}, {{3, 3, 1}, 1, 3}, {{4}, 3, 1},
        {{5}, 4, 1},       {{7}, 7, 1},       {{-1}, -1, 1},
    };
    for (const auto& c : cases) {
        tScript script{c.results};
        tPXAssetDebugList list;
        list.AddItem(nullptr, nullptr, nullptr, nullptr, "none");
        list.AddItem(nullptr, Scripted, &script, nullptr, "scripted");
        chooser.index = 1;
        EXPECT_EQ(list.Run(), c.run) << c.results.front();
        EXPECT_EQ(script.calls, c.calls) << c.results.front();
        EXPECT_EQ(list.GetCursor(), list.First()->next);
    }
}

TEST_F(AssetDebugList, NothingChosenOrNoActionOrNoItemsStaysOpen)
{
    tScript script{{1}};
    tPXAssetDebugList list;
    EXPECT_EQ(list.Run(), 2);
    EXPECT_EQ(chooser.inputCalls, 0) << "an empty list returns at once";
    list.AddItem(nullptr, Scripted, &script, nullptr, "scripted");
    list.AddItem(nullptr, nullptr, nullptr, nullptr, "inert");
    chooser.index = -1;
    EXPECT_EQ(list.Run(), 2);
    chooser.index = 1;
    EXPECT_EQ(list.Run(), 2);
    chooser.index = -1;
    EXPECT_EQ(list.Run(), 2) << "a choice lasts one frame";
    EXPECT_EQ(script.calls, 0u);
    EXPECT_EQ(chooser.inputCalls, 3);
}

TEST_F(AssetDebugList, AFrameDrawsTheRowsAndTheCursorPanelBesideThem)
{
    tPanelSpy first, second;
    tPXAssetDebugList list;
    tPXAssetDebugList::tItem* a = list.AddItem(PanelSpy, nullptr, &first, nullptr, "alpha");
    tPXAssetDebugList::tItem* b = list.AddItem(PanelSpy, nullptr, &second, nullptr, "beta");
    list.SetItemText(a, 1, "0000002a");
    list.SetItemText(b, 3, "Delete: No");
    chooser.index = -1;
    list.SetCursor(b);
    const tPX2DRect whole = PX2D_GetViewport();
    EXPECT_EQ(list.Run(), 2);
    const std::vector<uint32_t> p = tDebugPageScreen::Pixels();
    ASSERT_EQ(p.size(), size_t(kWidth * kHeight));

    EXPECT_EQ(first.calls, 0) << "only the cursor item's panel";
    ASSERT_EQ(second.calls, 1);
    const tPX2DRect after = PX2D_GetViewport();
    EXPECT_EQ(after.x0, whole.x0);
    EXPECT_EQ(after.x1, whole.x1);
    const tPX2DRect& panel = second.viewport;
    EXPECT_EQ(panel.y0, whole.y0);
    EXPECT_EQ(panel.x1, whole.x1);
    EXPECT_GT(panel.x0, 18.0f + 3 * 8.0f) << "right of every column";

    // Two rows of text from the top, the cursor row tinted, nothing below.
    const int lineHeight = int(PXFont_GetLineHeight(nullptr, false));
    const int columnsEnd = int(panel.x0) - 1;
    EXPECT_EQ(tDebugPageScreen::FirstLitRow(p, 0, 18), -1) << "the icon column stays empty";
    EXPECT_NE(tDebugPageScreen::FirstLitRow(p, 18, columnsEnd), -1);
    EXPECT_LT(tDebugPageScreen::FirstLitRow(p, 18, columnsEnd), lineHeight);
    EXPECT_EQ(tDebugPageScreen::FirstLitRow(p, 0, columnsEnd, 2 * lineHeight), -1);
    // Sampled in the gap after the last column, 16 units left of the panel.
    const size_t gap = size_t(panel.x0) - 16 - 2;
    const uint32_t cursorRow = p[size_t(lineHeight + lineHeight / 2) * kWidth + gap];
    EXPECT_GT(cursorRow & 0xFFu, 0x20u) << std::hex << cursorRow;
    EXPECT_EQ(p[size_t(lineHeight / 2) * kWidth + gap] & 0xFFu, 0u) << "the other row is dark";
    // The panel's own drawing, at its viewport.
    const uint32_t mark = p[size_t(panel.y0 + 110) * kWidth + size_t(panel.x0 + 10)];
    EXPECT_EQ(mark & 0x00FFFFFFu, 0x0000FF00u) << std::hex << mark;
}

} // namespace
