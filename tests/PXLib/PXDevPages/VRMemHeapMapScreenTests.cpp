// The heap map and options pages on the headless GL screen, driven by keys
// pushed to the first input user and read back from each frame's
// screenshot: the bars' colours where a view of the same heap puts them,
// the option rows' text and colours, zoom, scroll, the byte rows, and the
// exit that gives the clear colour back.

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXInput/InputTestSupport.h"
#include "PXLib/Src/PXDevPages/Shared/VRMemHeapMap.h"
#include "PXLib/Src/VRMem/Shared/VRMemInternal.h"

#include "MSScreen.h"
#include "PXCallBack.h"
#include "PXFileSystems.h"
#include "PXFont.h"
#include "PXScreen.h"
#include "tools/bitmaptool/BitmapSource.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kData = std::string(WF_TEST_BINARY_DIR) + "/data";
constexpr uint32_t kRestoredClear = 0xFF336699u;
constexpr int kFrameLimit = 400;

// The keys of the keyboard user's default bindings that the pages read.
const std::map<SDL_Scancode, uint32_t> kButtons = {{SDL_SCANCODE_S, kVRMem_MapExit},
                                                   {SDL_SCANCODE_A, kVRMem_MapOptions},
                                                   {SDL_SCANCODE_UP, kVRMem_MapRowUp},
                                                   {SDL_SCANCODE_DOWN, kVRMem_MapRowDown},
                                                   {SDL_SCANCODE_RETURN, kVRMem_MapToggle}};
constexpr SDL_Scancode kScrollKey = SDL_SCANCODE_SCROLLLOCK;  // stick 1 right
constexpr SDL_Scancode kZoomKey = SDL_SCANCODE_DELETE;        // stick 2 up

struct tShot {
    std::string label;
    bitmaptool::Picture picture;
    tVRMem_HeapMapView view;  // stepped beside the page's own, as of this frame
};

struct tRgb {
    int r, g, b;
};

class HeapMapScreen : public input_test::InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        std::string error;
        m_host = bitmap_test::OpenHeadlessScreen(&error);
        if (!m_host)
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        m_dataFs = std::make_unique<tPCNativeFileSystem>(kData.c_str());
        PXFontPlot_Init(2048);
        m_font = PXFont_Load("Orvane/def_font");
        ASSERT_NE(m_font, nullptr) << "the data font is built with the data";
        m_previousFont = PXFontPlot_SetDefaultFont(m_font);
        Manager();
        m_memory = std::aligned_alloc(64, kHeapSize);
        m_heap = vrmem::CreateArenaHeapAt(m_memory, kHeapSize);
        ASSERT_NE(m_heap, nullptr);
        m_shotPath = std::string(WF_TEST_BINARY_DIR) + "/heapmap_shot_" + std::to_string(getpid()) + ".bmp";
    }
    void TearDown() override
    {
        if (m_host) {
            if (m_heap)
                m_heap->~tVRMem_Heap();
            std::free(m_memory);
            PXFontPlot_SetDefaultFont(m_previousFont);
            PXFont_Free(m_font);
            m_dataFs.reset();
            std::remove(m_shotPath.c_str());
            bitmap_test::CloseHeadlessScreen();
        }
        InputFixture::TearDown();
    }

    void Press(SDL_Scancode code, bool down)
    {
        Key(code, down);
        if (down)
            m_held.insert(code);
        else
            m_held.erase(code);
    }
    // What the first user reads while m_held is down.
    tVRMem_MapInput HeldInput() const
    {
        tVRMem_MapInput in;
        for (SDL_Scancode k : m_held) {
            auto b = kButtons.find(k);
            if (b != kButtons.end())
                in.buttons |= b->second;
        }
        in.scroll = m_held.count(kScrollKey) ? 1.0f : 0.0f;
        in.zoom = m_held.count(kZoomKey) ? 1.0f : 0.0f;
        return in;
    }

    // One end of frame of the page: the mirror view takes the pass's input,
    // the frame's shot is kept when one was asked for, and the next keys go
    // down before the input manager reads them.
    static int32_t OnFrame(void*, void* self)
    {
        static_cast<HeapMapScreen*>(self)->Frame();
        return 0;
    }
    void Frame()
    {
        // The page itself switches the option; the mirror only follows the rows.
        tVRMem_MapInput in = m_passInput;
        in.buttons &= ~kVRMem_MapToggle;
        m_mirror->Step(in);
        m_mirror->Refresh();
        if (!m_wantLabel.empty()) {
            tShot shot{m_wantLabel, {}, *m_mirror};
            std::string error;
            EXPECT_TRUE(PXScreen_ScreenshotDone() && bitmaptool::LoadPicture(m_shotPath, &shot.picture, &error))
                << m_wantLabel << ": " << error;
            m_shots.push_back(std::move(shot));
            m_wantLabel.clear();
        }
        Script();
        if (!m_wantLabel.empty())
            PXScreen_RequestScreenshot(m_shotPath.c_str());
        m_passInput = HeldInput();
        if (++m_frames > kFrameLimit)
            MSScreen_OnQuitMessage();
    }
    // The keys for the pass after frame m_frames; m_wantLabel names the next
    // frame when it is to be kept.
    void Script()
    {
        const double zoom = m_mirror->Zoom();
        switch (m_frames) {
        case 0: Press(SDL_SCANCODE_S, false); m_wantLabel = "map"; return;
        case 1: Press(SDL_SCANCODE_A, true); m_wantLabel = "options"; return;
        case 2: Press(SDL_SCANCODE_A, false); Press(SDL_SCANCODE_DOWN, true); m_wantLabel = "row 1"; return;
        case 3: Press(SDL_SCANCODE_DOWN, false); Press(SDL_SCANCODE_RETURN, true); m_wantLabel = "toggled"; return;
        case 4: Press(SDL_SCANCODE_RETURN, false); Press(kZoomKey, true); return;
        case 10: m_wantLabel = "zoomed"; return;  // seven passes zoomed in
        case 11: Press(kZoomKey, false); Press(kScrollKey, true); m_wantLabel = "scrolled"; return;
        case 12: Press(kScrollKey, false); Press(kZoomKey, true); return;
        default: break;
        }
        if (m_frames < 12)
            return;
        // Closer until the bytes show, then to the closest zoom, then out.
        if (m_held.count(kZoomKey)) {
            const double next = std::max(zoom * 0.9, 2.0);
            if (m_bytesShot == 0 && next <= kVRMem_MapByteZoom) {
                m_wantLabel = "bytes";
                m_bytesShot = 1;
            } else if (m_mirror->ClosestZoom()) {
                Press(kZoomKey, false);
                m_wantLabel = "bits";
            }
            return;
        }
        Press(SDL_SCANCODE_S, true);
    }

    void Run()
    {
        m_mirror = std::make_unique<tVRMem_HeapMapView>(m_heap);
        // A button held as the page opens counts only after it is let go.
        Key(SDL_SCANCODE_S, true);
        m_held.insert(SDL_SCANCODE_S);
        PXInput_Update();
        m_passInput = HeldInput();
        PXCallBack_Add(PXCallBack_FrameList, &OnFrame, this);
        PXScreen_SetClearColour(kRestoredClear);
        VRMem_ShowHeapMap(m_heap);
        PXCallBack_Remove(PXCallBack_FrameList, &OnFrame, this);
        EXPECT_FALSE(PXScreen_QuitReceived()) << "the page did not leave by itself";
        MSScreen_ClearQuit();
    }

    const tShot* Shot(const std::string& label) const
    {
        for (const tShot& s : m_shots)
            if (s.label == label)
                return &s;
        ADD_FAILURE() << "no frame " << label;
        return nullptr;
    }
    static tRgb Pixel(const bitmaptool::Picture& p, int x, int y)
    {
        const size_t i = (size_t(y) * p.width + size_t(x)) * 4;
        return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]};
    }
    static bool Lit(const tRgb& c) { return std::max({c.r, c.g, c.b}) > 0x40; }
    static tRgb Rgb(uint32_t argb) { return {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)}; }
    static bool Near(const tRgb& a, const tRgb& b)
    {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    }

    // Ink inside [x0, x1) x [y0, y1): how many lit pixels, the brightest
    // blue and red found, and the lit columns' extent.
    struct tInk {
        int count = 0;
        int maxR = 0, maxB = 0;
        int left = 1 << 20, right = -1;
    };
    static tInk Ink(const bitmaptool::Picture& p, float x0, float y0, float x1, float y1)
    {
        tInk ink;
        for (int y = std::max(0, int(y0)); y < std::min(int(p.height), int(std::ceil(y1))); ++y)
            for (int x = std::max(0, int(x0)); x < std::min(int(p.width), int(std::ceil(x1))); ++x) {
                const tRgb c = Pixel(p, x, y);
                if (!Lit(c))
                    continue;
                ++ink.count;
                ink.maxR = std::max(ink.maxR, c.r);
                ink.maxB = std::max(ink.maxB, c.b);
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x + 1);
            }
        return ink;
    }

    // Every column of a bar's middle row has the colour of the view's
    // segment over it (black where a block is free), away from the edges;
    // each separator shows next to its place.
    static void ExpectBar(const tShot& shot, const std::vector<tVRMem_MapSegment>& bar, float top, float bottom,
                          const char* which)
    {
        const int y = int((top + bottom) / 2);
        int checked = 0;
        for (int x = 0; x < int(shot.picture.width); ++x) {
            const float c = float(x) + 0.5f;
            bool edge = false;
            uint32_t colour = 0;
            for (const tVRMem_MapSegment& s : bar) {
                edge = edge || std::fabs(c - s.x0) < 2.5f || std::fabs(c - s.x1) < 2.5f;
                if (s.x1 > s.x0 && c > s.x0 && c < s.x1)
                    colour = s.colour;
            }
            if (edge)
                continue;
            const tRgb want = Rgb(colour & 0xFFFFFF);
            const tRgb got = Pixel(shot.picture, x, y);
            ASSERT_TRUE(Near(got, want)) << shot.label << ", " << which << " bar, column " << x << ": " << got.r
                                         << "," << got.g << "," << got.b << " wants " << want.r << "," << want.g
                                         << "," << want.b;
            ++checked;
        }
        EXPECT_GT(checked, 300) << shot.label << ", " << which;
        for (const tVRMem_MapSegment& s : bar) {
            if (s.x0 != s.x1)
                continue;
            bool seen = false;
            for (int x = int(s.x0) - 1; x <= int(s.x0) + 1; ++x)
                seen = seen || Near(Pixel(shot.picture, x, y), Rgb(kVRMem_MapSeparator & 0xFFFFFF));
            EXPECT_TRUE(seen) << shot.label << ", " << which << " separator at " << s.x0;
        }
    }
    void ExpectBars(const tShot& shot) const
    {
        ExpectBar(shot, shot.view.WholeBar(m_layout.x, m_layout.width), m_layout.wholeTop, m_layout.wholeBottom,
                  "whole");
        ExpectBar(shot, shot.view.ZoomBar(m_layout.x, m_layout.width), m_layout.zoomTop, m_layout.zoomBottom,
                  "zoomed");
    }
    float Row(int i) const { return m_layout.optionsY + float(i) * m_layout.rowHeight; }
    tInk RowInk(const tShot& s, int row, float x0, float x1) const
    {
        return Ink(s.picture, x0, Row(row), x1, Row(row + 1));
    }
    static float Width(const char* text)
    {
        const tPXTextStyle style;
        return PXFont_GetTextWidth(&style, text, nullptr);
    }

    static constexpr size_t kHeapSize = 1 << 20;
    std::unique_ptr<plat::d3d::EglHeadlessHost> m_host;
    std::unique_ptr<tPCNativeFileSystem> m_dataFs;
    tPXFont* m_font = nullptr;
    tPXFont* m_previousFont = nullptr;
    void* m_memory = nullptr;
    tVRMem_Heap* m_heap = nullptr;
    std::string m_shotPath;
    tVRMem_PageLayout m_layout;

    std::unique_ptr<tVRMem_HeapMapView> m_mirror;
    std::set<SDL_Scancode> m_held;
    tVRMem_MapInput m_passInput;
    int m_frames = 0;
    int m_bytesShot = 0;
    std::string m_wantLabel;
    std::vector<tShot> m_shots;
};

TEST_F(HeapMapScreen, PagesDrawTheHeapAndFollowTheFirstUsersKeys)
{
    // Claimed, marked, free, claimed, and a small block that keeps the
    // fourth from being the highest.
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(m_heap->Claim(4000, VRMEM_TYPE_NORMAL, 10 + i, "game/heap.cpp"));
    ASSERT_NE(m_heap->Claim(16, VRMEM_TYPE_NORMAL, 20, "game/heap.cpp"), nullptr);
    m_heap->MarkBlock(blocks[1], true);
    // Control bytes, letters and the text layout's tag openers stay in the
    // free block the view opens on.
    for (int i = 0; i < 4000; ++i)
        static_cast<uint8_t*>(blocks[2])[i] = uint8_t(i % 3 == 0 ? i % 32 : i % 3 == 1 ? 'A' + i % 26 : "{["[i / 3 % 2]);
    m_heap->Release(blocks[2]);

    m_layout = VRMem_GetPageLayout();
    Run();
    ASSERT_EQ(m_shots.size(), 8u);
    const float right = m_layout.x + m_layout.width;

    // The map alone: both bars, the info box's lines, no options.
    const tShot* map = Shot("map");
    ASSERT_NE(map, nullptr);
    ExpectBars(*map);
    const std::string info = map->view.InfoText();
    const int lines = int(std::count(info.begin(), info.end(), '\n'));
    ASSERT_GE(lines, 4) << info;
    for (int i = 0; i < lines; ++i) {
        const float y = m_layout.infoY + float(i) * m_layout.rowHeight;
        const tInk ink = Ink(map->picture, m_layout.infoX, y, m_layout.optionsX, y + m_layout.rowHeight);
        EXPECT_GT(ink.count, 10) << "info line " << i;
        EXPECT_GT(ink.maxB, 0xA0) << "info text is white";
    }
    const float below = m_layout.infoY + float(lines) * m_layout.rowHeight + 2.0f;
    EXPECT_EQ(Ink(map->picture, m_layout.infoX, below, m_layout.optionsX, below + m_layout.rowHeight).count, 0);
    EXPECT_EQ(Ink(map->picture, m_layout.optionsX, Row(0), right, Row(11)).count, 0);
    EXPECT_FALSE(Lit(Pixel(map->picture, 630, 470))) << "cleared to black";

    // The options page: eleven labels with "No", row 0 yellow, the eight values.
    const tShot* options = Shot("options");
    ASSERT_NE(options, nullptr);
    const float noWidth = Width("No"), yesWidth = Width("Yes");
    for (int i = 0; i < 11; ++i) {
        const tInk label = RowInk(*options, i, m_layout.optionsX, m_layout.yesNoX);
        ASSERT_GT(label.count, 10) << "row " << i;
        if (i == 0)
            EXPECT_TRUE(label.maxB < 0x40 && label.maxR > 0xA0) << "the selected row is yellow";
        else
            EXPECT_GT(label.maxB, 0xA0) << "row " << i << " is white";
        const float yesNo = float(RowInk(*options, i, m_layout.yesNoX, m_layout.valuesX).right) - m_layout.yesNoX;
        EXPECT_LT(std::fabs(yesNo - noWidth), std::fabs(yesNo - yesWidth)) << "row " << i << " reads No";
        EXPECT_EQ(RowInk(*options, i, m_layout.valuesX, right + 16.0f).count > 0, i < 8) << "value row " << i;
    }

    // The row moved down, then its option ("Constant") switched on.
    const tShot* row1 = Shot("row 1");
    ASSERT_NE(row1, nullptr);
    EXPECT_GT(RowInk(*row1, 0, m_layout.optionsX, m_layout.yesNoX).maxB, 0xA0);
    EXPECT_LT(RowInk(*row1, 1, m_layout.optionsX, m_layout.yesNoX).maxB, 0x40);
    const tShot* toggled = Shot("toggled");
    ASSERT_NE(toggled, nullptr);
    const float after = float(RowInk(*toggled, 1, m_layout.yesNoX, m_layout.valuesX).right) - m_layout.yesNoX;
    EXPECT_LT(std::fabs(after - yesWidth), std::fabs(after - noWidth)) << "row 1 reads Yes";
    EXPECT_EQ(m_heap->SetOptions(0, 0, VRMEM_TYPE_NORMAL) & 0x7FF, int64_t(VRMEM_OPT_CONSTANT));

    // Zoomed in, then scrolled: the lower bar follows the view, the upper one stays.
    const tShot* zoomed = Shot("zoomed");
    const tShot* scrolled = Shot("scrolled");
    ASSERT_TRUE(zoomed && scrolled);
    const double span = double(map->view.SpanEnd() - map->view.SpanStart());
    EXPECT_NEAR(zoomed->view.Zoom(), span * std::pow(0.9, 7), 1e-6);
    EXPECT_GT(scrolled->view.Position(), zoomed->view.Position());
    ExpectBars(*zoomed);
    ExpectBars(*scrolled);

    // Close in: each byte in its cell with the ruler's addresses below the
    // bar, and at the closest zoom each byte's eight bits.
    const tShot* bytes = Shot("bytes");
    ASSERT_NE(bytes, nullptr);
    const auto cells = bytes->view.ZoomBytes(m_layout.x, m_layout.width);
    ASSERT_GE(cells.size(), 20u);
    int letters = 0;
    for (const tVRMem_MapByte& b : cells) {
        const float y = m_layout.bytesY, h = m_layout.rowHeight;
        EXPECT_GT(Ink(bytes->picture, b.x0, y, b.x1, y + h).count, 0) << "byte at " << b.x0;
        // A printable byte shows its character on a second line.
        const bool printable = b.value >= 32 && b.value <= 126;
        letters += printable;
        EXPECT_EQ(Ink(bytes->picture, b.x0, y + h, b.x1, y + 2 * h).count > 0, printable)
            << "byte " << int(b.value) << " at " << b.x0;
    }
    EXPECT_GT(letters, 5);
    for (float x : {m_layout.x + 20.0f, m_layout.x + m_layout.width / 2, right - 20.0f})
        EXPECT_GT(Ink(bytes->picture, x - 20.0f, m_layout.rulerY, x + 20.0f, m_layout.rulerY + m_layout.rowHeight)
                      .count,
                  0)
            << "ruler at " << x;
    const tShot* bits = Shot("bits");
    ASSERT_NE(bits, nullptr);
    ASSERT_TRUE(bits->view.ClosestZoom());
    const auto closest = bits->view.ZoomBytes(m_layout.x, m_layout.width);
    ASSERT_FALSE(closest.empty());
    for (const tVRMem_MapByte& b : closest) {
        if (b.x1 - b.x0 < 100.0f)
            continue;  // a byte cut off at the bar's edge
        char text[9];
        for (int i = 0; i < 8; ++i)
            text[i] = (b.value >> (7 - i) & 1) ? '1' : '0';
        text[8] = '\0';
        const tInk ink = Ink(bits->picture, b.x0, m_layout.bytesY, b.x1, m_layout.bytesY + m_layout.rowHeight);
        ASSERT_GT(ink.count, 0) << text;
        EXPECT_NEAR(float(ink.right - ink.left), Width(text), 4.0f) << text;
        EXPECT_NEAR(float(ink.left + ink.right) / 2, (b.x0 + b.x1) / 2, 4.0f) << text;
    }

    // Gone with the exit button: the clear colour is the caller's again.
    EXPECT_EQ(PXScreen_GetClearColour(), kRestoredClear);
    PXScreen_EndFrame();  // the page's last clear is shown; the next frame starts in the caller's colour
    bitmaptool::Picture last;
    std::string error;
    PXScreen_RequestScreenshot(m_shotPath.c_str());
    PXScreen_EndFrame();
    ASSERT_TRUE(PXScreen_ScreenshotDone() && bitmaptool::LoadPicture(m_shotPath, &last, &error)) << error;
    EXPECT_TRUE(Near(Pixel(last, 630, 470), Rgb(kRestoredClear & 0xFFFFFF)));
}

}  // namespace
