// The debug list: size and type-code texts, sorting, and the modal Run on
// the engine clock with pushed input states for user 0, read back from the
// headless screen.
#include "PXLib/PXDevPages/DebugPageScreen.h"

#include "PXAssetDebugList.h"
#include "PXInput.h"
#include "PXScreen.h"
#include "tools/bitmaptool/BitmapSource.h"
#include "PXSysServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace debug_page_test;

namespace {

constexpr uint32_t kFrameMs = 26;  // one repeat tick a frame

// The pushed states, one a frame, on a clock that moves kFrameMs a frame.
// Runs out with null, which leaves the list like the back control.
struct tPushed {
    std::vector<uint32_t> words;
    size_t frame = 0;
    tPXInputState state;
    std::function<void(size_t frame)> onFrame;  // before the state is handed out
};
tPushed* g_pushed = nullptr;
uint32_t g_pushedClock = 0;

uint32_t PushedClock()
{
    return g_pushedClock;
}

const tPXInputState* PushedState(void* user)
{
    auto* p = static_cast<tPushed*>(user);
    if (p->frame >= p->words.size())
        return nullptr;
    g_pushedClock = uint32_t(p->frame) * kFrameMs + 1000;
    if (p->onFrame)
        p->onFrame(p->frame);
    p->state = tPXInputState{};
    p->state.buttons = p->words[p->frame++];
    return &p->state;
}

// Counts its calls and answers the results in turn (the last one repeats).
struct tAssetListScript {
    std::vector<int> results;
    size_t calls = 0;
    std::vector<size_t> frames;  // the pushed frame of each call
};

int Scripted(void* user)
{
    auto* s = static_cast<tAssetListScript*>(user);
    s->frames.push_back(g_pushed ? g_pushed->frame : 0);
    return s->results[std::min(s->calls++, s->results.size() - 1)];
}

// The back buffer the end of a frame wrote to `path`, 0xAARRGGBB row by
// row; empty when there is none.
std::vector<uint32_t> Shot(const std::string& path)
{
    bitmaptool::Picture picture;
    std::string error;
    if (!PXScreen_ScreenshotDone() || !bitmaptool::LoadPicture(path, &picture, &error))
        return {};
    std::vector<uint32_t> out(size_t(picture.width) * picture.height);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* c = &picture.rgba[i * 4];
        out[i] = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    return out;
}

class AssetDebugList : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        if (!screen.Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        g_pushed = &pushed;
        PXAssetDebugList_SetViewInput(PushedState, &pushed);
        PXSys_SetClockSource(PushedClock, PushedClock);
    }
    void TearDown() override
    {
        PXAssetDebugList_SetViewInput(nullptr, nullptr);
        PXSys_SetClockSource(nullptr, nullptr);
        g_pushed = nullptr;
    }
    // Runs the list on the words, each script starting from released keys.
    int RunOn(tPXAssetDebugList& list, std::vector<uint32_t> words)
    {
        words.insert(words.begin(), 0u);
        pushed.words = words;
        pushed.frame = 0;
        return list.Run();
    }
    std::vector<std::string> Labels(const tPXAssetDebugList& list)
    {
        std::vector<std::string> out;
        for (const tPXAssetDebugList::tItem* i = list.First(); i; i = i->next)
            out.push_back(tPXAssetDebugList::GetItemText(i, 0));
        return out;
    }
    tDebugPageScreen screen;
    tPushed pushed;
};

TEST(AssetDebugListTexts, SizesAndTypeCodes)
{
    const struct {
        int32_t bytes;
        const char* text;
    } sizes[] = {{0, "0 B"}, {3583, "3583 B"}, {3584, "3.50 KB"}, {524287, "512.00 KB"}, {524288, "0.50 MB"},
                 {1572864, "1.50 MB"}};
    for (const auto& c : sizes)
        EXPECT_STREQ(PXAssetDebug_FormatSize(c.bytes), c.text) << c.bytes;

    const struct {
        const char* text;
        int64_t bytes;
    } parsed[] = {{nullptr, 0}, {"900 B", 900}, {"0.50 MB", 524288}, {"3.50 KB", 3584}, {"x", 0}};
    for (const auto& c : parsed)
        EXPECT_EQ(PXAssetDebug_ParseSize(c.text), c.bytes) << (c.text ? c.text : "null");

    EXPECT_STREQ(PXAssetDebug_FourCCText(0x4D455348u), "MESH");
    EXPECT_STREQ(PXAssetDebug_FourCCText(0x4D444C00u), "MDL") << "text ends at the first zero byte";
    EXPECT_STREQ(PXAssetDebug_FourCCText(0x4D442048u), "4d442048") << "a space";
    EXPECT_STREQ(PXAssetDebug_FourCCText(0x4D017F48u), "4d017f48") << "control codes";

    char grouped[32];
    for (const auto& [value, text] : std::vector<std::pair<int64_t, std::string>>{
             {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"}}) {
        PXAssetDebug_GroupThousands(grouped, value);
        EXPECT_EQ(std::string(grouped), text) << value;
    }
}

TEST(AssetDebugListItems, ColumnsHoldCopiesAndOnlyFourExist)
{
    tPXAssetDebugList list;
    char text[16] = "first";
    tPXAssetDebugList::tItem* a = list.AddItem(nullptr, nullptr, nullptr, nullptr, text);
    tPXAssetDebugList::tItem* b = list.AddItem(nullptr, nullptr, nullptr, nullptr, "second");
    std::strcpy(text, "value");
    for (int column : {1, 2, 3, 4, -1})
        list.SetText(a, column, text);
    list.SetText(b, 2, "old");
    list.SetText(b, 2, "new");
    list.SetText(nullptr, 1, "no item");
    std::strcpy(text, "gone");

    EXPECT_EQ(list.First(), a);
    EXPECT_EQ(list.GetCursor(), a) << "the first item is the cursor";
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(a, 0), "first");
    for (int column : {1, 2, 3})
        EXPECT_STREQ(tPXAssetDebugList::GetItemText(a, column), "value") << column;
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(b, 2), "new");
    list.Clear();
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.GetCursor(), nullptr);
}

TEST(AssetDebugListSort, TextColumnsThenIconsKeepingTheOrderOfEqualItems)
{
    tPXAssetDebugList list;
    auto* low = reinterpret_cast<tPXBitmap*>(uintptr_t(0x1000));
    auto* high = reinterpret_cast<tPXBitmap*>(uintptr_t(0x2000));
    const struct {
        tPXBitmap* icon;
        const char* label;
        const char* value;
    } items[] = {{low, "b", "2"}, {high, "d", "1"}, {low, "a", "1"}, {nullptr, "c", "2"}, {high, "a2", "1"}};
    for (const auto& i : items)
        list.SetText(list.AddItem(nullptr, nullptr, nullptr, i.icon, i.label), 1, i.value);

    list.Sort(1, -1, false);  // values, then the icon (higher first), else as added
    std::vector<std::string> labels;
    for (const tPXAssetDebugList::tItem* i = list.First(); i; i = i->next)
        labels.push_back(tPXAssetDebugList::GetItemText(i, 0));
    EXPECT_EQ(labels, (std::vector<std::string>{"d", "a2", "a", "b", "c"}));
    EXPECT_EQ(list.First()->previous, nullptr);

    list.Sort(-1, 0, true);
    labels.clear();
    for (const tPXAssetDebugList::tItem* i = list.First(); i; i = i->next)
        labels.push_back(tPXAssetDebugList::GetItemText(i, 0));
    EXPECT_EQ(labels, (std::vector<std::string>{"c", "b", "a", "d", "a2"})) << "descending: icons low first";
    // The links hold both ways after sorting.
    const tPXAssetDebugList::tItem* last = list.First();
    while (last->next) {
        EXPECT_EQ(last->next->previous, last);
        last = last->next;
    }
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(last, 0), "a2");
}

TEST_F(AssetDebugList, RunAnswersWhatTheChosenActionAsksFor)
{
    const struct {
        std::vector<int> results;  // of the action, call by call
        int run;
        size_t calls;
    } cases[] = {
        {{0}, 2, 1}, {{1}, 1, 1}, {{3, 3, 1}, 1, 3}, {{4}, 3, 1}, {{5}, 4, 1}, {{7}, 7, 1}, {{-1}, -1, 1},
    };
    for (const auto& c : cases) {
        tAssetListScript script{c.results, 0, {}};
        tPXAssetDebugList list;
        list.AddItem(nullptr, nullptr, nullptr, nullptr, "none");
        list.AddItem(nullptr, Scripted, &script, nullptr, "scripted");
        EXPECT_EQ(RunOn(list, {tPXAssetDebugList::kDown, 0, tPXAssetDebugList::kChoose}), c.run)
            << c.results.front();
        EXPECT_EQ(script.calls, c.calls) << c.results.front();
        for (size_t f : script.frames)
            EXPECT_EQ(f, 4u) << "every repeat runs in the frame of the press";
    }
}

TEST_F(AssetDebugList, ControlsOfUserZero)
{
    tPXAssetDebugList empty;
    EXPECT_EQ(RunOn(empty, {tPXAssetDebugList::kChoose}), 2);
    EXPECT_EQ(pushed.frame, 0u) << "an empty list returns at once";

    tAssetListScript stay{{2}, 0, {}};
    tPXAssetDebugList list;
    for (int i = 0; i < 40; ++i)
        list.AddItem(nullptr, Scripted, &stay, nullptr, ("item " + std::to_string(i)).c_str());
    const uint32_t back = tPXAssetDebugList::kBack;
    // Back answers only once it is let go.
    EXPECT_EQ(RunOn(list, {back, back, back, 0, tPXAssetDebugList::kChoose}), 1);
    EXPECT_EQ(pushed.frame, 5u);
    EXPECT_EQ(stay.calls, 0u);
    // Close leaves one level up; an item without an action stays.
    EXPECT_EQ(RunOn(list, {tPXAssetDebugList::kClose}), 2);
    // Page down stops at 28 items on, down at the last.
    EXPECT_EQ(RunOn(list, {tPXAssetDebugList::kPageDown, 0, tPXAssetDebugList::kClose}), 2);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(list.GetCursor(), 0), "item 28");
    EXPECT_EQ(RunOn(list, {tPXAssetDebugList::kPageDown, 0, tPXAssetDebugList::kClose}), 2);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(list.GetCursor(), 0), "item 39");
    EXPECT_EQ(RunOn(list, {tPXAssetDebugList::kUp, 0, tPXAssetDebugList::kUp, 0, tPXAssetDebugList::kClose}), 2);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(list.GetCursor(), 0), "item 37");
}

TEST_F(AssetDebugList, AHeldKeyActsAtOnceAfter400MsThenAtTheRate)
{
    tAssetListScript stay{{2}, 0, {}};
    tPXAssetDebugList list;
    list.AddItem(nullptr, Scripted, &stay, nullptr, "held");
    std::vector<uint32_t> words(32, tPXAssetDebugList::kChoose);
    EXPECT_EQ(RunOn(list, words), 1) << "runs out of pushed states";
    // Pushed frame 1 is the press (the frame count is past the state read).
    EXPECT_EQ(stay.frames, (std::vector<size_t>{2, 19, 25, 31}));
    const uint32_t firstRepeatMs = (19 - 2) * kFrameMs;
    EXPECT_GE(firstRepeatMs, 400u);
    EXPECT_LT(firstRepeatMs, 400u + 2 * kFrameMs);
}

TEST_F(AssetDebugList, SortModeOrdersSizesLargestFirst)
{
    tPXAssetDebugList list;
    for (const char* size : {"1.50 MB", "900 B", "0.50 MB"})
        list.SetText(list.AddItem(nullptr, nullptr, nullptr, nullptr, size), 1, size);
    std::vector<std::string> sizeOrder;
    pushed.onFrame = [&](size_t frame) {
        if (frame == 3)
            sizeOrder = Labels(list);
    };
    EXPECT_EQ(RunOn(list, {tPXAssetDebugList::kSortMode, 0, tPXAssetDebugList::kSortMode, 0,
                           tPXAssetDebugList::kClose}),
              2);
    EXPECT_EQ(sizeOrder, (std::vector<std::string>{"1.50 MB", "0.50 MB", "900 B"}));
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"0.50 MB", "1.50 MB", "900 B"})) << "text order again";
}

TEST_F(AssetDebugList, ATextWithAControlCodeDrawsTheWarningInstead)
{
    // A frame each of a label with a control code and of the warning text,
    // as the end of the frame writes it out, once the columns have settled
    // on their widths (20 % a frame).
    std::vector<uint32_t> shots[2];
    const char* labels[2] = {"bad\x01text", "<< string contained invalid characters >>"};
    const std::string path = ::testing::TempDir() + "debuglist_shot.bmp";
    for (int i = 0; i < 2; ++i) {
        tPXAssetDebugList list;
        list.AddItem(nullptr, nullptr, nullptr, nullptr, labels[i]);
        pushed.onFrame = [&](size_t frame) {
            if (frame == 39)
                PXScreen_RequestScreenshot(path.c_str());
            if (frame == 40)
                shots[i] = Shot(path);
        };
        std::vector<uint32_t> words(40, 0u);
        words.push_back(tPXAssetDebugList::kClose);
        RunOn(list, words);
    }
    tPX2DRect safe;
    PX2D_GetSafeArea(&safe);
    const float line = PXFont_GetLineHeight(nullptr, true);
    const int listTop = int(safe.y0 + 2 * line + 10);
    ASSERT_EQ(shots[0].size(), size_t(kWidth * kHeight));
    ASSERT_EQ(shots[1].size(), size_t(kWidth * kHeight));
    // The text's ink (the header above the list shows the heap's figure).
    auto ink = [&](const std::vector<uint32_t>& p) {
        std::vector<size_t> at;
        for (size_t i = size_t(listTop + 2) * kWidth; i < p.size(); ++i)
            if ((p[i] >> 16 & 0xFFu) > 0xC0u)
                at.push_back(i);
        return at;
    };
    EXPECT_FALSE(ink(shots[1]).empty());
    EXPECT_TRUE(ink(shots[0]) == ink(shots[1]));

    // The cursor row has its bottom on the list area's centre, tinted.
    const int centre = int((listTop + safe.y1) / 2);
    const int left = int(safe.x0) + 20;
    const uint32_t row = shots[0][size_t(centre - 1) * kWidth + size_t(left)];
    EXPECT_GT(row & 0xFFu, 0x80u) << std::hex << row;
    EXPECT_LT(row >> 16 & 0xFFu, 0x50u) << std::hex << row;
    EXPECT_EQ(shots[0][size_t(centre + 1) * kWidth + size_t(left)] & 0xFFu, 0u) << "nothing below the cursor";
    EXPECT_EQ(shots[0][size_t(centre - 1) * kWidth + size_t(left - 4)] & 0xFFu, 0u) << "the icon column";
}

TEST_F(AssetDebugList, ThePreviewDrawsBesideTheColumns)
{
    struct tSpy {
        int calls = 0;
        tPX2DRect viewport;
    } spy;
    tPXAssetDebugList list;
    list.AddItem(
        [](void* user) {
            auto* s = static_cast<tSpy*>(user);
            ++s->calls;
            s->viewport = PX2D_GetViewport();
        },
        nullptr, &spy, nullptr, "alpha");
    EXPECT_EQ(RunOn(list, {tPXAssetDebugList::kClose}), 2);
    EXPECT_EQ(spy.calls, 2) << "once a frame";
    EXPECT_GT(spy.viewport.x0, 18.0f + 200.0f) << "right of the columns";
    tPX2DRect safe;
    PX2D_GetSafeArea(&safe);
    EXPECT_FLOAT_EQ(spy.viewport.x1, safe.x1);
    const tPX2DRect after = PX2D_GetViewport();
    EXPECT_EQ(after.x1, float(kWidth)) << "the whole screen again";
}

} // namespace
