// Animation tree views: the outline's lines, boxes and scroll, the browser's
// walk through groups and variants and what it lists for the demo swing, and
// both on the headless screen, the browser chosen from the asset debug list
// and driven by keys pushed to the first input user.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MSScreen.h"
#include "PXAnimDebug.h"
#include "PXAnimList.h"
#include "PXAnimTree.h"
#include "PXAssetDebugList.h"
#include "PXCallBack.h"
#include "PXLib/PXAnim/AnimTreeBuilder.h"
#include "PXLib/PXDevPages/DebugPageScreen.h"
#include "PXLib/PXInput/InputTestSupport.h"
#include "PXScreen.h"
#include "tools/bitmaptool/BitmapSource.h"

using namespace anim_test;
using tText = tPXAnimDebugDrawing::tText;

namespace {

const std::string kAnims = std::string(WF_TEST_BINARY_DIR) + "/data/Anims/Anims.ast";
// The demo tree's groups depth first, with their depths.
const std::vector<std::pair<std::string, int>> kOutline = {
    {"Root", 0},   {"idle", 1},  {"stretch", 2}, {"address", 1}, {"swing", 1}, {"BackSwing", 2},
    {"ForeSwing", 2}, {"putt", 1}, {"walk", 1},    {"look", 1},    {"pickup", 1}, {"react", 1},
    {"bad", 2},    {"ok", 2},    {"good", 2},    {"lean", 1},    {"hands", 1}, {"swing", 2},
    {"putt", 2}};

// The first text drawn as `text` (at `y` when given).
const tText* FindText(const tPXAnimDebugDrawing& d, const std::string& text, float y = -1.0f)
{
    for (const tText& t : d.texts)
        if (t.text == text && (y < 0.0f || t.y == y))
            return &t;
    return nullptr;
}

class AnimDebug : public tAnimTreeFixture {
protected:
    void TearDown() override
    {
        PXAnimDebug_SetRecorder(nullptr);
        tAnimTreeFixture::TearDown();
    }
    tPXAnimTree* LoadDemo()
    {
        if (!LoadBuilt(kAnims, "Anims.ast"))
            return nullptr;
        return Find<tPXAnimTree>("Anims", kPXAnimTree_Code);
    }
    // Records what `draw` puts on the screen.
    template <class F>
    tPXAnimDebugDrawing Record(F draw)
    {
        tPXAnimDebugDrawing d;
        PXAnimDebug_SetRecorder(&d);
        draw();
        PXAnimDebug_SetRecorder(nullptr);
        return d;
    }
};

TEST_F(AnimDebug, OutlineLaysLinesFourteenApartIndentedByDepthWithBoxesJoinedToTheirParents)
{
    tPXAnimTree* tree = LoadDemo();
    ASSERT_NE(tree, nullptr);
    std::snprintf(tree->m_caption, sizeof tree->m_caption, "Anims");
    tree->GetGroup(1)->Close(1);  // hidden before: drawing shows every group

    // Twice: the first dump opens every group, the second lays out all of them.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const tPXAnimDebugDrawing d = Record([&] { tree->DebugDump(10, 30); });
        ASSERT_EQ(d.texts.size(), kOutline.size() + 1);
        EXPECT_EQ(d.texts[0].text, "Anims");
        EXPECT_EQ(d.texts[0].x, 10.0f);
        EXPECT_EQ(d.texts[0].y, 30.0f);
        for (size_t k = 0; k < kOutline.size(); ++k) {
            const tText& t = d.texts[k + 1];
            SCOPED_TRACE(kOutline[k].first);
            EXPECT_EQ(t.text, kOutline[k].first);
            EXPECT_EQ(t.colour, kPXAnimDebug_NameColour);
            EXPECT_EQ(t.y, 50.0f + 14.0f * float(k));
            EXPECT_EQ(t.x, 10.0f + 20.0f * float(kOutline[k].second));
        }
    }
    EXPECT_EQ(tree->Layout(0.0f), 14.0f * float(kOutline.size()));

    // Each group's box sits left of its line, blue with children, yellow
    // with variants; a line of at least 20 joins it from its parent's box.
    const tPXAnimDebugDrawing d = Record([&] { tree->DebugDump(10, 30); });
    for (int32_t i = -1; i < tree->GetGroupCount(); ++i) {
        tPXAnimGroup* g = i < 0 ? tree->Root() : tree->GetGroup(i);
        SCOPED_TRACE(g->GetName());
        EXPECT_TRUE(g->IsVisible());
        EXPECT_TRUE(g->m_expanded);
        const uint32_t want = g->GetFirstChild() ? kPXAnimDebug_GroupBoxColour : kPXAnimDebug_VariantBoxColour;
        int boxes = 0, joins = 0;
        for (const tPXAnimDebugDrawing::tRect& r : d.rects) {
            const float middle = r.y + r.height * 0.5f;
            if (middle < g->m_y || middle >= g->m_y + 14.0f)
                continue;
            if (r.width == 7.0f && r.height == 7.0f) {
                ++boxes;
                EXPECT_EQ(r.colour, want);
                EXPECT_LT(r.x + r.width, g->m_x);
            } else if (r.height == 1.0f && r.width >= 20.0f && r.x < g->m_x - 20.0f && r.x + r.width >= g->m_x - 12.0f) {
                ++joins;
            }
        }
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(joins, i < 0 ? 0 : 1);
    }

    // Closing hides the group and everything below it.
    tPXAnimGroup* swing = tree->FindAnimation("swing");
    ASSERT_NE(swing, nullptr);
    swing->Close(1);
    EXPECT_TRUE(swing->IsVisible());
    EXPECT_FALSE(swing->GetFirstChild()->IsVisible());
    EXPECT_FALSE(swing->GetFirstChild()->GetNextSibling()->IsVisible());
    tree->Close(0);
    EXPECT_FALSE(tree->IsVisible());
    EXPECT_FALSE(swing->IsVisible());
}

TEST_F(AnimDebug, OutlineMarksTheSelectedGroupByWhatItHolds)
{
    tPXAnimTree* tree = LoadTree(Chain3());
    ASSERT_NE(tree, nullptr);
    struct Case {
        const char* group;
        int32_t selectedVariant;
        const char* line;
    } cases[] = {
        {"A", 0, "A"},               // children: the name alone
        {"A B C", 1, "C : 2 of 3"},  // variants
        {"D", 0, "D : no anims"},
    };
    for (const Case& c : cases) {
        tPXAnimGroup* g = tree->FindAnimation(c.group);
        ASSERT_NE(g, nullptr) << c.group;
        g->m_selected = 1;
        g->m_selectedVariant = c.selectedVariant;
        const tPXAnimDebugDrawing d = Record([&] { tree->DebugDump(0, 0); });
        g->m_selected = 0;
        const tText* t = FindText(d, c.line);
        ASSERT_NE(t, nullptr) << c.line;
        EXPECT_EQ(t->colour, kPXAnimDebug_SelectedColour) << c.line;
        EXPECT_EQ(t->y, g->m_y) << c.line;
        // The others keep their plain names.
        EXPECT_EQ(FindText(d, "B")->colour, kPXAnimDebug_NameColour) << c.line;
    }
    // A group with neither children nor variants has no box.
    const tPXAnimDebugDrawing d = Record([&] { tree->DebugDump(0, 0); });
    tPXAnimGroup* none = tree->FindAnimation("D");
    EXPECT_EQ(std::count_if(d.rects.begin(), d.rects.end(),
                            [&](const auto& r) { return r.width == 7.0f && r.y >= none->m_y; }),
              0);
}

TEST_F(AnimDebug, OutlineScrollsToKeepTheCurrentGroupInView)
{
    struct Case {
        int groups;   // all children of the root: the outline is groups + 1 lines
        int current;  // -1 the root
        float scroll;
    } cases[] = {
        {24, 23, 0.0f},     // 350 high: never scrolls
        {40, -1, 0.0f},     // 574 high, current line 0
        {40, 19, 0.0f},     // line 280
        {40, 20, -14.0f},   // line 294, far from the end: at 280
        {40, 31, -168.0f},  // line 448, 126 from the end
        {40, 32, -182.0f},  // line 462, 112 from the end
        {40, 33, -196.0f},  // line 476, 98 from the end: the end at 378
        {40, 39, -196.0f},  // the last line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groups << " groups, current " << c.current);
        TreeFile t;
        for (int i = 0; i < c.groups; ++i)
            t.groups.push_back({"g" + std::to_string(i), 0xFFFF, 0, 0});
        tPXAnimTree* tree = LoadTree(t, 0, "flat" + std::to_string(c.groups) + "_" + std::to_string(c.current));
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->GetGroupCount(), c.groups);
        (c.current < 0 ? tree->Root() : tree->GetGroup(c.current))->MakeCurrent();
        const tPXAnimDebugDrawing d = Record([&] { tree->DebugDump(5, 40); });
        ASSERT_GE(d.texts.size(), 2u);
        EXPECT_EQ(d.texts[1].text, "Root");
        EXPECT_EQ(d.texts[1].y, 40.0f + 20.0f + c.scroll);
        EXPECT_EQ(tree->Root()->m_y, 60.0f + c.scroll);
    }
}

// The browser after each fresh press (a press, then a pass with nothing held).
struct tWalk {
    uint32_t buttons;
    const char* group;  // full name with the root
    const char* child;  // selected child, null for none
    int32_t variant;
    int32_t animId;  // -1: no animation
};

void Walk(tPXAnimTreeBrowser& b, const std::vector<tWalk>& steps)
{
    for (const tWalk& s : steps) {
        SCOPED_TRACE(testing::Message() << "after 0x" << std::hex << s.buttons << " to " << s.group);
        ASSERT_TRUE(b.Step(s.buttons));
        ASSERT_TRUE(b.Step(0));
        char name[256];
        b.GetGroup()->GetFullName(name, sizeof name, true);
        EXPECT_STREQ(name, s.group);
        tPXAnimGroup* child = b.GetSelectedChild();
        EXPECT_STREQ(child ? child->GetName() : nullptr, s.child);
        EXPECT_EQ(b.GetSelectedVariant(), s.variant);
        const tPXAnim* anim = b.GetAnimation();
        EXPECT_EQ(anim ? int32_t(anim->id) : -1, s.animId);
    }
}

using B = tPXAnimTreeBrowser;

TEST_F(AnimDebug, BrowserWalksGroupsAndVariantsOnFreshPresses)
{
    tPXAnimTree* tree = LoadDemo();
    ASSERT_NE(tree, nullptr);
    // The tree answers for its current group; the browser lists the root's own.
    tree->FindAnimation("putt")->MakeCurrent();
    tPXAnimTreeBrowser b(tree);
    // Held as the browser opens: nothing until it is let go.
    EXPECT_TRUE(b.Step(B::kEnter));
    EXPECT_TRUE(b.Step(B::kEnter));
    EXPECT_EQ(b.GetGroup(), tree->Root());
    EXPECT_EQ(b.GetSelectedChild(), tree->FindAnimation("idle"));
    EXPECT_TRUE(b.Step(0));
    Walk(b, {
                {B::kNext, "Root", "address", -1, -1},
                {B::kNext, "Root", "swing", -1, -1},
                {B::kEnter, "Root swing", "BackSwing", -1, -1},
                {B::kEnter, "Root swing BackSwing", nullptr, 0, 2},
                {B::kNext, "Root swing BackSwing", nullptr, 0, 2},      // its only variant
                {B::kPrevious, "Root swing BackSwing", nullptr, 0, 2},  // no child to go back to
                {B::kEnter, "Root swing BackSwing", nullptr, 0, 2},
                {B::kUp, "Root swing", "BackSwing", -1, -1},
                {B::kNext, "Root swing", "ForeSwing", -1, -1},
                {B::kNext, "Root swing", "ForeSwing", -1, -1},  // swing holds no variants
                {B::kPrevious, "Root swing", "BackSwing", -1, -1},
                {B::kPrevious, "Root swing", "BackSwing", -1, -1},
                {B::kUp, "Root", "idle", -1, -1},
                // Nine more children, then the root's own variants 0 and 1.
                {B::kNextTen, "Root", nullptr, 0, 0},
                {B::kNext, "Root", nullptr, 1, 1},
                {B::kPreviousTen, "Root", "address", -1, -1},
                {B::kPrevious, "Root", "idle", -1, -1},
                {B::kEnter, "Root idle", "stretch", -1, -1},
                {B::kUp, "Root", "idle", -1, -1},
            });
    // A held button moves once; the top group's up leaves.
    EXPECT_TRUE(b.Step(B::kNext));
    EXPECT_TRUE(b.Step(B::kNext));
    EXPECT_EQ(b.GetSelectedChild(), tree->FindAnimation("address"));
    EXPECT_TRUE(b.Step(0));
    EXPECT_FALSE(b.Step(B::kUp));
}

TEST_F(AnimDebug, BrowserOnTreesWithoutGroupsOrListStaysPut)
{
    // No groups at all: nothing to select or enter.
    tPXAnimTree* empty = LoadTree(TreeFile{}, 0, "empty");
    ASSERT_NE(empty, nullptr);
    tPXAnimTreeBrowser b(empty);
    b.Step(0);
    Walk(b, {{B::kNext, "Root", nullptr, -1, -1},
             {B::kPrevious, "Root", nullptr, -1, -1},
             {B::kNextTen, "Root", nullptr, -1, -1},
             {B::kPreviousTen, "Root", nullptr, -1, -1},
             {B::kEnter, "Root", nullptr, -1, -1}});
    tPXAnimDebugDrawing d = Record([&] { b.Draw(0, 0, 480); });
    EXPECT_EQ(d.texts.size(), 1u);

    // Variants but no list to play them: ids show as -1, no details.
    TreeFile t;
    t.groups = {{"solo", 0xFFFF, 2, 0}};
    t.variants = {0, 1};
    tPXAnimTree* unbound = LoadTree(t, 0, "unbound");
    ASSERT_NE(unbound, nullptr);
    ASSERT_EQ(unbound->GetAnimList(), nullptr);
    tPXAnimTreeBrowser u(unbound);
    u.Step(0);
    Walk(u, {{B::kEnter, "Root solo", nullptr, 0, -1}, {B::kNext, "Root solo", nullptr, 1, -1}});
    d = Record([&] { u.Draw(0, 0, 480); });
    ASSERT_EQ(d.texts.size(), 3u);
    EXPECT_EQ(d.texts[2].text, "Anim ID: -1");
    Walk(u, {{B::kUp, "Root", "solo", -1, -1}});
    EXPECT_FALSE(u.Step(B::kUp));
}

TEST_F(AnimDebug, BrowserListsTheSwingsIdRootBonesAndEvents)
{
    tPXAnimTree* tree = LoadDemo();
    ASSERT_NE(tree, nullptr);
    tPXAnimTreeBrowser b(tree);
    b.Step(0);
    Walk(b, {{B::kNext, "Root", "address", -1, -1},
             {B::kNext, "Root", "swing", -1, -1},
             {B::kEnter, "Root swing", "BackSwing", -1, -1},
             {B::kEnter, "Root swing BackSwing", nullptr, 0, 2}});
    const tPXAnimDebugDrawing d = Record([&] { b.Draw(16, 16, 464); });
    const float x = 16.0f, y = 16.0f, line = 14.0f;
    struct Row {
        const char* text;
        float x, y;
        uint32_t colour;
    } rows[] = {
        {"Root swing BackSwing", x, y, kPXAnimDebug_TextColour},
        {"Anim ID: 2", x + 20, y + line, kPXAnimDebug_SelectedColour},
        {"Root: 0", x + B::kRootColumn, y, kPXAnimDebug_TextColour},
        {"root", x + B::kRootColumn + 10, y + line, kPXAnimDebug_NameColour},
        {"ball", x + B::kRootColumn + 10, y + 26 * line, kPXAnimDebug_NameColour},
        {"Event: Sync", x + B::kEventColumn, y, kPXAnimDebug_TextColour},
        {"Frame: 0.0", x + B::kEventColumn + B::kFrameColumn, y + line, kPXAnimDebug_NameColour},
        {"Name: address", x + B::kEventColumn + B::kNameColumn, y + line, kPXAnimDebug_NameColour},
        {"Frame: 15.0", x + B::kEventColumn + B::kFrameColumn, y + 2 * line, kPXAnimDebug_NameColour},
        {"Name: takeaway", x + B::kEventColumn + B::kNameColumn, y + 2 * line, kPXAnimDebug_NameColour},
        {"Name: finish", x + B::kEventColumn + B::kNameColumn, y + 5 * line, kPXAnimDebug_NameColour},
        {"Event: ForePhase", x + B::kEventColumn, y + 6 * line, kPXAnimDebug_TextColour},
        {"Frame: 3.8", x + B::kEventColumn + B::kFrameColumn, y + 8 * line, kPXAnimDebug_NameColour},
        {"Value: 2.5", x + B::kEventColumn + B::kValueColumn, y + 8 * line, kPXAnimDebug_NameColour},
        {"Duration: 0.0", x + B::kEventColumn + B::kDurationColumn, y + 8 * line, kPXAnimDebug_NameColour},
    };
    for (const Row& r : rows) {
        const tText* t = FindText(d, r.text, r.y);
        ASSERT_NE(t, nullptr) << r.text << " at " << r.y;
        EXPECT_EQ(t->x, r.x) << r.text;
        EXPECT_EQ(t->colour, r.colour) << r.text;
    }
    // One row a bone, one a track and one an event (5 + 17), four texts to an event.
    const auto count = [&](const char* prefix) {
        return std::count_if(d.texts.begin(), d.texts.end(),
                             [&](const tText& t) { return t.text.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("Root: "), 1);
    EXPECT_EQ(count("Event: "), 2);
    EXPECT_EQ(count("Frame: "), 22);
    EXPECT_EQ(count("Name: "), 22);
    EXPECT_EQ(d.texts.size(), 2u + 1u + 26u + 2u + 22u * 4u);
}

TEST_F(AnimDebug, OutlineDrawsEachLineAndBoxOnTheScreen)
{
    tPXAnimTree* tree = LoadDemo();
    ASSERT_NE(tree, nullptr);
    debug_page_test::tDebugPageScreen screen;
    std::string error;
    if (!screen.Open(&error))
        GTEST_SKIP() << "no headless OpenGL context: " << error;
    const tPXAnimDebugDrawing d = Record([&] { tree->DebugDump(40, 20); });
    const std::vector<uint32_t> p = screen.Pixels();
    ASSERT_EQ(p.size(), size_t(640 * 480));
    // Ink in the middle of each group's line; none below the last.
    for (const tText& t : d.texts) {
        if (t.text.empty())
            continue;
        int ink = 0;
        for (int y = int(t.y) + 4; y < int(t.y) + 10; ++y)
            for (int x = int(t.x); x < int(t.x) + 24; ++x)
                ink += screen.Lit(p, x, y);
        EXPECT_GT(ink, 6) << t.text;
    }
    for (int32_t i = -1; i < tree->GetGroupCount(); ++i) {
        tPXAnimGroup* g = i < 0 ? tree->Root() : tree->GetGroup(i);
        const uint32_t want = g->GetFirstChild() ? kPXAnimDebug_GroupBoxColour : kPXAnimDebug_VariantBoxColour;
        const uint32_t got = p[size_t(g->m_y + 7.0f) * 640 + size_t(g->m_x - 9.0f)];
        EXPECT_EQ(got & 0xFFFFFFu, want & 0xFFFFFFu) << g->GetName();
    }
    const float below = d.texts.back().y + 16.0f;
    EXPECT_EQ(screen.FirstLitRow(p, 0, 640, int(below)), -1);
}

// The browser on the headless screen, chosen from the tree's debug menu and
// driven by keys pushed to the first input user, one frame at a time.
class AnimBrowserScreen : public input_test::InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        std::string error;
        m_screen = debug_page_test::OpenScreen(&error);
        if (!m_screen)
            GTEST_SKIP() << "no headless OpenGL context: " << error;
        PXAnim_Init();
        m_files.Open("//animbrowser");
        ASSERT_TRUE(m_files.LoadBuilt(kAnims, "Anims.ast"));
        m_tree = m_files.Find<tPXAnimTree>("Anims", kPXAnimTree_Code);
        ASSERT_NE(m_tree, nullptr);
        Manager();
        m_shotPath = std::string(WF_TEST_BINARY_DIR) + "/animbrowser_shot_" + std::to_string(getpid()) + ".bmp";
    }
    void TearDown() override
    {
        PXAnimDebug_SetRecorder(nullptr);
        if (m_screen) {
            m_files.Close();
            std::remove(m_shotPath.c_str());
            m_screen.reset();
        }
        InputFixture::TearDown();
    }

    static int32_t OnFrame(void*, void* self)
    {
        static_cast<AnimBrowserScreen*>(self)->Frame();
        return 0;
    }
    // After two frames with nothing held, each key of the script goes down
    // for two frames and up for two; the frame after `m_shotAfter` keys is
    // kept with what the browser drew.
    void Frame()
    {
        if (m_wantShot) {
            m_wantShot = false;
            std::string error;
            EXPECT_TRUE(PXScreen_ScreenshotDone() && bitmaptool::LoadPicture(m_shotPath, &m_shot, &error)) << error;
            m_shotDrawing = m_drawing;
        }
        m_drawing = {};
        const int f = m_frames++;
        if (f == 0)
            Key(SDL_SCANCODE_RETURN, false);  // let go of the key that chose the item
        const int g = f - 2;
        const size_t key = size_t(std::max(g, 0) / 4);
        if (g >= 0 && g % 4 == 0 && key == m_shotAfter) {
            m_wantShot = true;
            PXScreen_RequestScreenshot(m_shotPath.c_str());
        }
        if (g >= 0 && g % 4 == 1 && key < m_script.size())
            Key(m_script[key], true);
        if (g >= 0 && g % 4 == 3 && key < m_script.size())
            Key(m_script[key], false);
        if (f > 200)
            MSScreen_OnQuitMessage();
    }

    // Counts lit pixels in a text's row, starting at its x.
    int Ink(const tText& t, float width) const
    {
        int n = 0;
        for (int y = int(t.y); y < int(t.y) + 12 && y < int(m_shot.height); ++y)
            for (int x = int(t.x); x < int(t.x + width) && x < int(m_shot.width); ++x) {
                const uint8_t* px = &m_shot.rgba[(size_t(y) * m_shot.width + size_t(x)) * 4];
                n += std::max({px[0], px[1], px[2]}) > 0x40;
            }
        return n;
    }

    std::unique_ptr<debug_page_test::tDebugPageScreen> m_screen;
    asset_test::tAssetFiles m_files;
    tPXAnimTree* m_tree = nullptr;
    std::string m_shotPath;
    std::vector<SDL_Scancode> m_script;
    size_t m_shotAfter = 0;
    int m_frames = 0;
    bool m_wantShot = false;
    tPXAnimDebugDrawing m_drawing, m_shotDrawing;
    bitmaptool::Picture m_shot;
};

TEST_F(AnimBrowserScreen, PushedKeysOpenTheSwingAndListItsEvents)
{
    tPXAssetDebugList menu;
    m_tree->DebugMenu(&menu);
    ASSERT_EQ(menu.Count(), 1);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(menu.First(), 0), "Display Tree");

    // Down twice to "swing", into it, into "BackSwing" and its animation;
    // the picture; then up three times, the last from the top.
    m_script = {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN,
                SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE};
    m_shotAfter = 4;
    Key(SDL_SCANCODE_RETURN, true);
    PXInput_Update();
    PXAnimDebug_SetRecorder(&m_drawing);
    PXCallBack_Add(PXCallBack_FrameList, &OnFrame, this);
    const int result = menu.First()->action(menu.First()->userData);
    PXCallBack_Remove(PXCallBack_FrameList, &OnFrame, this);
    PXAnimDebug_SetRecorder(nullptr);
    EXPECT_EQ(result, tPXAssetDebugList::kResultOpen);
    EXPECT_FALSE(PXScreen_QuitReceived()) << "the browser did not leave by itself";
    MSScreen_ClearQuit();
    EXPECT_LT(m_frames, 4 * int(m_script.size()) + 6);

    ASSERT_GT(m_shot.width, 0u);
    const tPXAnimDebugDrawing& d = m_shotDrawing;
    ASSERT_NE(FindText(d, "Root swing BackSwing"), nullptr);
    const tText* id = FindText(d, "Anim ID: 2");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->colour, kPXAnimDebug_SelectedColour);
    // Every row drawn is on the picture, the selected id in red.
    for (const tText& t : d.texts)
        EXPECT_GT(Ink(t, 24.0f), 4) << t.text << " at " << t.x << ", " << t.y;
    int red = 0;
    for (int y = int(id->y); y < int(id->y) + 12; ++y)
        for (int x = int(id->x); x < int(id->x) + 40; ++x) {
            const uint8_t* px = &m_shot.rgba[(size_t(y) * m_shot.width + size_t(x)) * 4];
            red += px[0] > 0xA0 && px[1] < 0x60 && px[2] < 0x60;
        }
    EXPECT_GT(red, 4);
    const tText* sync = FindText(d, "Event: Sync");
    const tText* fore = FindText(d, "Event: ForePhase");
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(fore, nullptr);
    // Nothing below the last event row of the column.
    float last = 0.0f;
    for (const tText& t : d.texts)
        if (t.x >= sync->x)
            last = std::max(last, t.y);
    tText below{"", sync->x, last + 16.0f, 0};
    EXPECT_EQ(Ink(below, 300.0f), 0);
}

}  // namespace
