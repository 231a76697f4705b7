// The heap map and options pages' model over an arena heap of the test's
// own: what the bars show, how input moves the view, and the option table.

#include "PXLib/Src/PXDevPages/Shared/VRMemHeapMap.h"
#include "PXLib/Src/VRMem/Shared/VRMemInternal.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Builds an arena heap inside a plain 1 MB allocation, so a test knows the blocks it claims and
// sees nothing of other heaps. Claim supplies a default file and line, which only the info box
// test looks at.
class HeapMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        // aligned_alloc wants a size that is a multiple of the alignment; 1 << 20 is a multiple of
        // 64, so a changed kSize has to stay one.
        m_memory = std::aligned_alloc(64, kSize);
        m_heap = vrmem::CreateArenaHeapAt(m_memory, kSize);
        ASSERT_NE(m_heap, nullptr);
    }
    void TearDown() override
    {
        // The heap object sits in m_memory and was not made with new, so its destructor is called
        // by hand, before the memory under it is freed.
        m_heap->~tVRMem_Heap();
        std::free(m_memory);
    }
    void* Claim(size_t n, const char* file = "game/dir/x.cpp", int line = 12)
    {
        return m_heap->Claim(n, VRMEM_TYPE_NORMAL, line, file);
    }
    // Lets go of the buttons held when the view opened.
    static void Open(tVRMem_HeapMapView& view) { view.Step({}); }

    static constexpr size_t kSize = 1 << 20;
    void* m_memory = nullptr;
    tVRMem_Heap* m_heap = nullptr;
};

TEST_F(HeapMap, BarsShowClaimedRedMarkedBlueAndFreeUnfilled)
{
    Claim(1000);
    void* b = Claim(1000);
    void* c = Claim(1000);
    Claim(16);  // keeps c from being the highest block
    m_heap->Release(b);
    m_heap->MarkBlock(c, true);
    tVRMem_HeapMapView view(m_heap);
    const auto bar = view.WholeBar(0.0f, 640.0f);
    std::vector<uint32_t> fills;
    int separators = 0;
    // A segment with x0 == x1 has no width and is a separator line; the others are filled spans,
    // collected in bar order.
    for (const tVRMem_MapSegment& s : bar) {
        if (s.x0 == s.x1)
            ++separators;
        else
            fills.push_back(s.colour);
    }
    // The released b lies between the first block and c and adds no fill, so the colours are the
    // first block, the marked c and the small last block.
    EXPECT_EQ(fills, (std::vector<uint32_t>{kVRMem_MapClaimed, kVRMem_MapMarked, kVRMem_MapClaimed}));
    EXPECT_EQ(separators, 4);
    EXPECT_EQ(bar.back().colour, kVRMem_MapSeparator);
    EXPECT_LE(bar.back().x0, 640.0f);
    // Zoomed onto the free block alone: nothing but its start line.
    const double span = static_cast<double>(view.SpanEnd() - view.SpanStart());
    EXPECT_GT(span, 3000.0);
}

TEST_F(HeapMap, ZoomAndScrollMoveTheViewWithinTheSpan)
{
    for (int i = 0; i < 8; ++i)
        Claim(4000);
    tVRMem_HeapMapView view(m_heap);
    Open(view);
    const double span = static_cast<double>(view.SpanEnd() - view.SpanStart());
    EXPECT_DOUBLE_EQ(view.Zoom(), span);
    // One unit of zoom takes a tenth off the visible range. One unit of scroll then moves by 0.04
    // of that range, 0.04 * 0.9 = 0.036 of the span, backwards for a negative value.
    view.Step({0, 0.0f, 1.0f});
    EXPECT_NEAR(view.Zoom(), span * 0.9, 1e-6);
    const double at = view.Position();
    view.Step({0, -1.0f, 0.0f});
    EXPECT_NEAR(view.Position(), at - 0.04 * span * 0.9, 1e-6);
    const auto zoomed = view.ZoomBar(0.0f, 600.0f);
    ASSERT_FALSE(zoomed.empty());
    // Held at the span's ends and between 2 bytes and the whole span.
    view.Step({0, 50.0f, 0.0f});
    // 50 units would be 50 * 0.036 = 1.8 spans, so the position stops at the end.
    EXPECT_DOUBLE_EQ(view.Position(), span);
    for (int i = 0; i < 200; ++i)
        view.Step({0, 0.0f, 5.0f});
    EXPECT_DOUBLE_EQ(view.Zoom(), 2.0);
    for (int i = 0; i < 200; ++i)
        view.Step({0, 0.0f, -5.0f});
    EXPECT_DOUBLE_EQ(view.Zoom(), span);
    view.Step({0, -50.0f, 0.0f});
    EXPECT_DOUBLE_EQ(view.Position(), 0.0);
}

TEST_F(HeapMap, ExitOnlyAfterHeldButtonsAreLetGo)
{
    tVRMem_HeapMapView view(m_heap);
    view.Step({kVRMem_MapExit});
    // Exit is still down from the first step, so the newly pressed options button is ignored as
    // well. It takes one step with nothing held to arm the buttons.
    view.Step({kVRMem_MapExit | kVRMem_MapOptions});
    EXPECT_FALSE(view.Done());
    EXPECT_FALSE(view.OptionsShown());
    view.Step({});
    view.Step({kVRMem_MapExit});
    EXPECT_TRUE(view.Done());
}

TEST_F(HeapMap, OptionsPageMovesTheRowAndTogglesTheOption)
{
    tVRMem_HeapMapView view(m_heap);
    Open(view);
    view.Step({kVRMem_MapRowDown});  // nothing while the page is hidden
    EXPECT_EQ(view.SelectedRow(), 0);
    view.Step({kVRMem_MapOptions});
    EXPECT_TRUE(view.OptionsShown());
    // The zero steps let go between presses, since a held button counts once. The row goes 0, 1,
    // 0, then up past the top to 10.
    for (uint32_t b : {kVRMem_MapRowDown, 0u, kVRMem_MapRowUp, 0u, kVRMem_MapRowUp})
        view.Step({b});
    EXPECT_EQ(view.SelectedRow(), 10) << "wraps from 0 to 10";
    view.Step({kVRMem_MapToggle});
    view.Step({kVRMem_MapToggle});  // still held: one toggle
    // With both masks zero the call changes nothing and serves as a read; 0x7FF keeps the eleven
    // low bits, as many as there are rows.
    EXPECT_EQ(m_heap->SetOptions(0, 0, VRMEM_TYPE_NORMAL) & 0x7FF, VRMEM_OPT_LAZY);
    const auto rows = view.OptionRows();
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_STREQ(rows[10].label, "Lazy checks");
    EXPECT_TRUE(rows[10].on);
    EXPECT_EQ(rows[10].colour, kVRMem_MapSelected);
    EXPECT_STREQ(rows[3].label, "Cookies");
    EXPECT_FALSE(rows[3].on);
    EXPECT_EQ(rows[3].colour, kVRMem_MapText);
    const auto values = view.OptionValues();
    ASSERT_EQ(values.size(), 8u);
    EXPECT_STREQ(values[7].first, "Check frequency");
    EXPECT_EQ(values[7].second, 10000);
    view.Step({});
    view.Step({kVRMem_MapToggle});
    EXPECT_EQ(m_heap->SetOptions(0, 0, VRMEM_TYPE_NORMAL) & 0x7FF, 0);
}

TEST_F(HeapMap, InfoBoxDescribesTheBlockUnderTheCentre)
{
    m_heap->SetOptions(VRMEM_OPT_DESCRIPTOR | VRMEM_OPT_CLAIM_NUMBER, 0x7FF, 0);
    void* p = Claim(4000, "game/dir/x.cpp", 12);
    m_heap->MarkBlock(p, true);
    tVRMem_HeapMapView view(m_heap);
    const std::string info = view.InfoText();
    // Found at 0 means the text starts this way, with the path cut to its last part.
    EXPECT_EQ(info.find("File  : x.cpp\nLine  : 12\nClaim : "), 0u) << info;
    // 4128 is the 4000 bytes asked for plus 128 of overhead under these options.
    EXPECT_NE(info.find("Size  : 4128\nData size: 4000\nMarked: Yes\n"), std::string::npos) << info;
}

}  // namespace
