// The course layer's render items: the process-API item's matrices, cull
// and render calls, and the swoosh item's ring of points (thinning, timed
// expiry, fading, the shown switch).
#include "Shared/Components/SHComponentRender.h"

#include "PCSwoosh.h"
#include "PXThread.h"
#include "PXWorldProcessAPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Records the state passed to each Cull and Render call, so a test can tell an object that was
// asked from one that was drawn. Its matrices are public so that a test can plant a value and look
// for it afterwards.
class tFakeObject : public tPXWorldProcessAPI {
public:
    int32_t GetMatrixCount() override { return 2; }
    msmatrix* GetMatrices() override
    {
        ++matrixReads;
        return matrices;
    }
    bool GetFlag() override { return false; }
    int32_t Cull(int32_t parentState, const pxcamera*) override
    {
        culls.push_back(parentState);
        return cullAnswer;
    }
    int32_t Render(const pxcamera*, int32_t cullState) override
    {
        renders.push_back(cullState);
        return 0;
    }

    msmatrix matrices[2];
    // With 8 the item goes on to draw; the test sets 1 on one object to have it culled.
    int32_t cullAnswer = 8;
    int matrixReads = 0;
    std::vector<int32_t> culls, renders;
};

TEST(SHRenderItemProcessAPI, CullsAndDrawsItsObjectUnlessCulled)
{
    tFakeObject seen, culled;
    culled.cullAnswer = 1;
    // The identity matrix has no 7, so an overwrite by SetDrawState or the batch would show in the
    // check below.
    const float marker = 7.0f;
    seen.matrices[0].m[0][0] = marker;
    tSHRenderItemProcessAPI a(&seen, 0x1), b(nullptr, 0x1), c(&culled, 0x1);
    EXPECT_EQ(a.GetRenderFunction(), &tSHRenderItemProcessAPI::RenderBatch);
    // Updating matrices with no nodes writes none and still draws.
    a.SetDrawState(*PXMatrix_GetIdentity(), true);
    // The item without an object sits in the middle: the batch must step over it and still reach
    // c.
    tCGRenderItem* items[] = {&a, &b, &c};
    tSHRenderItemProcessAPI::RenderBatch(items, 3);
    EXPECT_EQ(seen.matrices[0].m[0][0], marker);
    // This 8 is the parent state handed to Cull, while the 8 in renders is the cull state handed
    // to Render.
    EXPECT_EQ(seen.culls, std::vector<int32_t>{8});
    EXPECT_EQ(seen.renders, std::vector<int32_t>{8});
    EXPECT_EQ(a.GetCullState(), 8);
    // The culled object is asked, and not drawn.
    EXPECT_EQ(culled.culls.size(), 1u);
    EXPECT_TRUE(culled.renders.empty());
    // The item keeps its object's cull answer even when nothing was drawn.
    EXPECT_EQ(c.GetCullState(), 1);
}

void SetFrame(float ms)
{
    PXThread_GetData()->frameMilliseconds = ms;
    PXThread_GetData()->frameSeconds = ms / 1000.0f;
}

// Points lie along x at their own number, so position.x tells which point ended up at an index
// after thinning or expiry.
pvector At(int i) { return pvector(float(i), 0.0f, 0.0f); }

class SwooshItem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Frame time and the shown switch are shared by the whole process, not held by an item, so
        // each test starts from a still clock and shown items.
        SetFrame(0.0f);
        tSHRenderItemSwoosh::SetItemsShown(true);
    }
    void TearDown() override
    {
        // Restored here as well, so that tests outside this fixture don't inherit a frame length
        // or hidden items.
        SetFrame(0.0f);
        tSHRenderItemSwoosh::SetItemsShown(true);
    }
};

TEST_F(SwooshItem, StartsWithAFiniteLifetimeAndItsSwoosh)
{
    tSHRenderItemSwoosh item(0x1);
    EXPECT_NE(item.GetSwoosh(), nullptr);
    EXPECT_EQ(item.GetSwoosh()->GetCapacity(), 250);
    EXPECT_EQ(item.GetLastIndex(), -1);
    EXPECT_TRUE(std::isfinite(item.GetLifetime()));
    EXPECT_GT(item.GetLifetime(), 0.0f);
    // A fading trail fed before any ResetTimed keeps finite alphas.
    item.AddPoint(At(1));
    SetFrame(100.0f);
    item.Update();
    EXPECT_TRUE(std::isfinite(item.GetAlphaScale()));
}

TEST_F(SwooshItem, AFullRingThinsToTwoHundredAndOnePointsBeforeStoring)
{
    tSHRenderItemSwoosh item(0x1);
    item.ResetTimed(3, 3.0f, 0x10DDE3E6, 350.0f);
    // Stores points 0 to 248, one short of the capacity of 250. No update runs, so expiry plays no
    // part in the counts.
    for (int i = 0; i < 249; ++i)
        item.AddPoint(At(i));
    EXPECT_EQ(item.GetLastIndex(), 248);
    item.AddPoint(At(249));  // the 250th fits
    EXPECT_EQ(item.GetLastIndex(), 249);
    item.AddPoint(At(250));
    // Of points 0 to 249, the multiples 5, 10 ... 245 go, 49 in all. The 201 left take indices 0
    // to 200, and the new point lands at 201. Point 249 therefore moves to 249 - 49 = 200.
    EXPECT_EQ(item.GetLastIndex(), 201);
    // Point 0 stays, every fifth goes, the new point is last.
    EXPECT_EQ(item.GetPoint(0).position.x, 0.0f);
    EXPECT_EQ(item.GetPoint(4).position.x, 4.0f);
    EXPECT_EQ(item.GetPoint(5).position.x, 6.0f);
    EXPECT_EQ(item.GetPoint(200).position.x, 249.0f);
    EXPECT_EQ(item.GetPoint(201).position.x, 250.0f);
}

TEST_F(SwooshItem, AnEqualPositionIsStoredAgainOnlyAfterTheFirstPoint)
{
    tSHRenderItemSwoosh item(0x1);
    item.AddPoint(At(1));
    // With one point stored, an equal position is still accepted; from the second point on, a
    // repeat of the last position is dropped.
    item.AddPoint(At(1));
    EXPECT_EQ(item.GetLastIndex(), 1);
    item.AddPoint(At(1));
    EXPECT_EQ(item.GetLastIndex(), 1);
    item.AddPoint(At(2));
    EXPECT_EQ(item.GetLastIndex(), 2);
    // Other modes store nothing.
    item.Reset(2, 30.0f, 0x20DDE3E6);
    // An index of -1 afterwards shows two things: Reset emptied the ring of its three points, and
    // mode 2 refused this one.
    item.AddPoint(At(5));
    EXPECT_EQ(item.GetLastIndex(), -1);
}

TEST_F(SwooshItem, TimedPointsLiveExactlyTheirLifetime)
{
    tSHRenderItemSwoosh item(0x1);
    item.ResetTimed(3, 4.0f, 0x80FFFFFF, 300.0f);
    item.AddPoint(At(0));
    SetFrame(100.0f);
    item.Update();
    // This point is born at clock 100, the first one at clock 0.
    item.AddPoint(At(1));
    // Rebuild advances 200 ms: the first point is exactly 300 ms old.
    SetFrame(200.0f);
    item.Rebuild();
    // Both remain at clock 300, since a point goes when its age exceeds the lifetime, not when it
    // reaches it.
    ASSERT_EQ(item.GetLastIndex(), 1);
    const auto& points = item.GetSwoosh()->GetPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].colour >> 24, 0u);
    EXPECT_EQ(points[0].halfWidth, 0.0f);
    // Alpha and width shrink with age over lifetime. The second point is 200 of 300 ms old, so a
    // third is left: 128 / 3 = 42.67, truncated to 42, and a half width of 4 / 3. The colour's
    // lower 24 bits don't fade.
    EXPECT_EQ(points[1].colour >> 24, uint32_t(128 * (1.0f - 200.0f / 300.0f)));
    EXPECT_EQ(points[1].colour & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(points[1].halfWidth, 4.0f / 3.0f);
    // Rebuilding alone leaves the visibility untouched; the last test shows it falling when the
    // item is drawn.
    EXPECT_EQ(item.GetVisibility(), 1.0f);
    // One more millisecond and it goes.
    SetFrame(1.0f);
    item.Update();
    // At clock 301 the first point is 301 ms old and goes. The second, aged 201 ms, moves down to
    // index 0.
    ASSERT_EQ(item.GetLastIndex(), 0);
    EXPECT_EQ(item.GetPoint(0).position.x, 1.0f);
    SetFrame(500.0f);
    item.Update();
    EXPECT_EQ(item.GetLastIndex(), -1);
}

TEST_F(SwooshItem, AFadingTrailFadesToAFifthAndRecoversWithAPoint)
{
    tSHRenderItemSwoosh item(0x1);
    item.ResetTimed(1, 30.0f, 0x20DDE3E6, 1000.0f);
    item.AddPoint(At(0));
    item.AddPoint(At(1));
    SetFrame(100.0f);
    // Each 100 ms step takes 0.1 from a scale starting at 1. The eighth step reaches 0.2 and the
    // last two stay at that floor.
    const float expected[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.2f, 0.2f};
    for (float e : expected) {
        item.Update();
        EXPECT_NEAR(item.GetAlphaScale(), e, 1e-5f);
    }
    EXPECT_EQ(item.GetLastIndex(), 1);  // the points stay
    item.AddPoint(At(2));
    // A new point restores the full scale at once, without stepping back up.
    EXPECT_EQ(item.GetAlphaScale(), 1.0f);
}

TEST_F(SwooshItem, HiddenItemsKeepTheirClock)
{
    tSHRenderItemSwoosh item(0x1);
    item.ResetTimed(3, 3.0f, 0x10DDE3E6, 350.0f);
    item.AddPoint(At(0));
    item.AddPoint(At(1));
    tCGRenderItem* items[] = {&item};
    SetFrame(100.0f);
    tSHRenderItemSwoosh::SetItemsShown(false);
    // Ten frames of 100 ms would outlast the 350 ms lifetime, so the points survive only because
    // hidden batches don't advance the clock.
    for (int i = 0; i < 10; ++i)
        tSHRenderItemSwoosh::RenderBatch(items, 1);
    EXPECT_EQ(item.GetClock(), 0.0f);
    EXPECT_EQ(item.GetLastIndex(), 1);
    tSHRenderItemSwoosh::SetItemsShown(true);
    tSHRenderItemSwoosh::RenderBatch(items, 1);
    EXPECT_EQ(item.GetClock(), 100.0f);
    EXPECT_EQ(item.GetLastIndex(), 1);
    EXPECT_EQ(item.GetSwoosh()->GetPoints().size(), 2u);
    // Drawn once: the visibility falls by twice the frame's seconds.
    EXPECT_FLOAT_EQ(item.GetVisibility(), 0.8f);
}

}  // namespace
