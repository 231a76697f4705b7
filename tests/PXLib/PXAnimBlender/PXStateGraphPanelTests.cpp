// The state graph's debug panel: the engine cursor pushing a transition box
// and dragging a control slider, and the panel's boxes, bars and sliders
// read back from the headless GL screen.

#include "GraphTestSupport.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PX2D.h"
#include "PXCursor.h"
#include "PXFileSystems.h"
#include "PXFont.h"
#include "PXScreen.h"

using namespace graph_test;

namespace {

class StateGraphPanel : public tGraphFixture {
protected:
    tPXStateGraph* LoadPanelGraph()
    {
        return LoadStates([](ast::FileBuilder& f) {
            SimpleState(f, "Idle", 1000.0f, 0.0f, true, {{"toA", 200.0f, "A"}, {"toC", 0.0f, "C"}});
            SimpleState(f, "A", 2000.0f, 10.0f, false);
            SimpleState(f, "C", 2000.0f, 30.0f, false, {{"toA", 200.0f, "A"}, {"toC", 0.0f, "C"}});
            StateGraphEntry(f, "root", {"Idle", "A", "C"},
                            {{"Distance", 0.0f, 100.0f, 50.0f}, {"Power", 0.0f, 1.0f, 0.0f}});
        });
    }
    // Puts the engine cursor at (x, y) with the left button up or down and
    // draws the panel at (kX, kY).
    void Frame(tPXStateGraph* g, float x, float y, bool down)
    {
        tPXCursor* c = PXCursor_GetInstance();
        float px = 0.0f, py = 0.0f;
        c->SetOverride(x, y);
        c->SetButtons(down, false, false, false, false);
        c->Update();
        c->Update();  // a release shows from the update after it
        c->GetPosition(&px, &py);
        if (px != x || py != y) {  // the cursor keeps an offset to the screen
            c->SetOverride(2 * x - px, 2 * y - py);
            c->Update();
        }
        g->DrawDebugPanel(kX, kY);
    }
    float LineHeight()
    {
        tPXTextStyle style;
        return PXFont_GetLineHeight(&style, true);
    }
    float SliderX() const { return float(PXScreen_GetWidth()) / 2.0f + 70.0f; }
    float SliderY(int i) { return 260.0f - float(PXScreen_GetHeight()) / 2.0f + float(i) * (LineHeight() + 20.0f); }

    static constexpr int32_t kX = 20, kY = 30;
};

TEST_F(StateGraphPanel, APushedBoxTriggersItsTransitionAndADragSetsAControl)
{
    tPXStateGraph* g = LoadPanelGraph();
    ASSERT_NE(g, nullptr);
    const float h = LineHeight();
    const float secondBox = float(kY) + h + 10.0f + 2.0f;

    // Hovering does nothing; pushing inside "toC" starts C; holding on does
    // not push again.
    Frame(g, kX + 50.0f, secondBox, false);
    EXPECT_EQ(g->GetActiveCount(), 1);
    EXPECT_EQ(g->m_panelUsed, 0);
    Frame(g, kX + 50.0f, secondBox, true);
    ASSERT_EQ(g->GetActiveCount(), 2);
    EXPECT_EQ(g->GetCurrentState()->state, g->FindState("C"));
    EXPECT_EQ(g->GetCurrentState()->fromState, g->FindState("Idle"));
    EXPECT_EQ(g->m_panelUsed, 1);
    Frame(g, kX + 50.0f, secondBox, true);
    EXPECT_EQ(g->GetActiveCount(), 2);
    // A push outside every box starts nothing.
    Frame(g, kX + 50.0f, secondBox, false);
    Frame(g, kX + 150.0f, secondBox, true);
    EXPECT_EQ(g->GetActiveCount(), 2);
    Frame(g, 0.0f, 0.0f, false);

    // Dragging the first slider: its value follows the cursor, clamped,
    // even when the cursor leaves the slider; the second stays.
    tPXControlValue* distance = g->FindControl("Distance");
    const float sx = SliderX(), sy = SliderY(0) + 5.0f;
    struct Step {
        float x, y;
        bool down;
        float value;
        uint8_t used;
    } steps[] = {
        {sx + 10.0f, sy, true, 5.0f, 1},   {sx + 150.0f, sy + 40.0f, true, 75.0f, 1},
        {sx + 300.0f, sy, true, 100.0f, 1}, {sx - 50.0f, sy, true, 0.0f, 1},
        {sx + 20.0f, sy, false, 0.0f, 0},  {sx + 120.0f, sy + 40.0f, false, 0.0f, 0},
    };
    for (const Step& s : steps) {
        Frame(g, s.x, s.y, s.down);
        EXPECT_FLOAT_EQ(distance->value, s.value) << s.x << " " << s.down;
        EXPECT_EQ(g->m_panelUsed, s.used) << s.x << " " << s.down;
    }
    EXPECT_FLOAT_EQ(g->FindControl("Power")->value, 0.0f);
    // A push beside the sliders captures nothing.
    Frame(g, sx + 100.0f, sy + 15.0f, true);
    EXPECT_FLOAT_EQ(distance->value, 0.0f);
}

TEST_F(StateGraphPanel, DrawsBoxesBarsAndSlidersOnTheScreen)
{
    std::string error;
    std::unique_ptr<plat::d3d::EglHeadlessHost> host = bitmap_test::OpenHeadlessScreen(&error);
    if (!host)
        GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
    auto dataFs = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
    PXFontPlot_Init(2048);
    tPXFont* font = PXFont_Load("Orvane/def_font");
    ASSERT_NE(font, nullptr);
    tPXFont* previous = PXFontPlot_SetDefaultFont(font);
    PX2D_SetTransform(nullptr);
    PX2D_SetViewport(nullptr);

    tPXStateGraph* g = LoadPanelGraph();
    ASSERT_NE(g, nullptr);
    tFrame frame;
    // Idle, A at weight 5 x 16 / 160 = 0.5 over it, Idle again at 0 (and
    // current, so its two transitions show).
    ASSERT_TRUE(g->PlayStateByName("A", 160.0f));
    for (int i = 0; i < 5; ++i)
        g->Update(&frame, 16.0f);
    ASSERT_TRUE(g->PlayStateByName("Idle", 1000.0f));
    g->Update(&frame, 16.0f);
    g->FindControl("Power")->Set(0.25f);
    PX2D_Clear(0xFF000000u, 0);
    PXCursor_GetInstance()->SetButtons(false, false, false, false, false);
    g->DrawDebugPanel(kX, kY);
    PX2D_Flush();
    const std::vector<uint32_t> p = bitmap_test::BackBuffer(640, 480);
    ASSERT_EQ(p.size(), size_t(640 * 480));
    auto at = [&](float x, float y) { return p[size_t(y) * 640 + size_t(x)] & 0x00FFFFFFu; };
    const float h = LineHeight();

    // Transition boxes: grey at 0xC0 over black, text in the middle only.
    EXPECT_EQ(at(kX + 3, kY + 2), 0x606060u);
    EXPECT_EQ(at(kX + 3, kY + h + 10 + 2), 0x606060u);
    EXPECT_EQ(at(kX + 3, kY + 2 * (h + 10) + 2), 0u);  // no third box
    // Sliders: Distance half filled, Power a quarter, yellow on black.
    const float sx = SliderX();
    EXPECT_EQ(at(sx + 90, SliderY(0) + 5), 0xFFFF00u);
    EXPECT_EQ(at(sx + 110, SliderY(0) + 5), 0u);
    EXPECT_EQ(at(sx + 40, SliderY(1) + 5), 0xFFFF00u);
    EXPECT_EQ(at(sx + 60, SliderY(1) + 5), 0u);
    // State bars: the fill (0xC0 grey) by weight over the back (0x80 grey).
    const float rows = kY + 2 * (h + 10) + 30;
    const float barX = kX + 110;
    ASSERT_EQ(g->GetActiveCount(), 3);
    struct Bar {
        int row;
        float x;
        uint32_t colour;
    } bars[] = {{0, 150, 0x707070u}, {1, 50, 0x707070u}, {1, 150, 0x404040u}, {2, 50, 0x404040u}, {2, 250, 0u}};
    for (const Bar& b : bars)
        EXPECT_EQ(at(barX + b.x, rows + float(b.row) * (h + 12) + 3), b.colour) << b.row << " " << b.x;

    PXFontPlot_SetDefaultFont(previous);
    PXFont_Free(font);
    dataFs.reset();
    bitmap_test::CloseHeadlessScreen();
}

}  // namespace
