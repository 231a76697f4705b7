// The five demo trees set up into one shared branch buffer and drawn
// fixed-function on the headless OpenGL device: each tree's level-0 branches
// cover the pixels a CPU projection of its triangles predicts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ArbPixelCoverage.h"
#include "Arbor/CommonSource/ArborWrapper.h"
#include "PXFileSystems.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"

namespace {

using namespace plat::d3d;

// Loads the trees from the test data folder, appends their branch strips to a single vertex and
// index buffer, then draws one tree at a time and reads the image back. The same strip is
// projected and filled in software from the runtime's own geometry, so a wrong index offset, start
// or length shows as missing or stray pixels. Both Finish calls must follow the last tree and
// precede the first draw, and the device's matrix must agree with the arithmetic behind the
// software points.
constexpr uint32_t kPixelSide = 128;

class ArborForestPixels : public arbpixels::GLForestTest {
protected:
    ArborForestPixels() : GLForestTest(int(kPixelSide), int(kPixelSide), false) { checkReleased = true; }

    void SetUp() override
    {
        GLForestTest::SetUp();
        trees = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data/Arbor").c_str());
    }

    void TearDown() override
    {
        // The wrappers and the buffer go before the base TearDown; left as members they would live
        // until the fixture's destructor, which gtest runs after TearDown.
        wrappers.clear();
        buffer.reset();
        delete trees;
        GLForestTest::TearDown();
    }

    tPCNativeFileSystem* trees = nullptr;
    std::unique_ptr<CArbTightlyPackedBuffer> buffer;
    std::vector<std::unique_ptr<CArborWrapper>> wrappers;
};

TEST_F(ArborForestPixels, LevelZeroBranchesCoverTheProjectedPixels)
{
    buffer = std::make_unique<CArbTightlyPackedBuffer>();
    for (const char* name : {"broadleaf", "conifer", "palm", "sapling", "shrub"}) {
        auto w = std::make_unique<CArborWrapper>();
        ASSERT_EQ(w->LoadTree((std::string("Trees\\") + name + ".atr").c_str(), 4, 1, -1.0f, -1.0f), "") << name;
        w->SetupBranchGeometry(*buffer, SArbWindCounts{4, 8});
        wrappers.push_back(std::move(w));
    }
    buffer->FinishVertices();
    // Kind 2 is what the wrapper tests use when short indices are off: 32-bit indices.
    buffer->FinishIndices(2);
    ASSERT_EQ(buffer->GetStride(), 40);

    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    Matrix identity{};
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);

    for (auto& w : wrappers) {
        SCOPED_TRACE(w->GetFileName());
        const CArborWrapper::SDrawData& d = w->GetDrawData();
        ASSERT_NE(d.m_pBranchStripLengths, nullptr);
        const int length = d.m_pBranchStripLengths[0];
        ASSERT_GT(length, 2);
        // Side view: x across, z up, the tree's box filling most of the screen.
        float box[6];
        w->GetBoundingBox(box);
        // The longer side takes 1 / 1.1 of the target: a side of 10 gives half 5.5, so its edges
        // land at +-0.91 in clip space, about pixels 6 and 122 of 128.
        const float half = 0.55f * std::max(box[3] - box[0], box[5] - box[2]);
        const float cx = (box[0] + box[3]) * 0.5f, cz = (box[2] + box[5]) * 0.5f;
        Matrix projection{};
        projection.m[0][0] = 1.0f / half;
        // Points are row vectors, so element [2][1] carries z to the screen's y. Row 1 stays zero,
        // which drops the tree's y.
        projection.m[2][1] = 1.0f / half;
        projection.m[3][0] = -cx / half;
        projection.m[3][1] = -cz / half;
        // A constant depth of 0.5 keeps the tree inside the clip range however deep it is.
        projection.m[3][2] = 0.5f;
        projection.m[3][3] = 1.0f;
        device->SetTransform(D3DTS_PROJECTION, &projection);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        ASSERT_TRUE(buffer->BindIndexBuffer());
        buffer->DrawIndexed(ARB_TRIANGLE_STRIP, d.m_pBranchIndexDataStart[0], length, true);
        device->EndScene();
        const std::vector<uint32_t> px = Pixels();

        // The CPU's projection of the same strip, sampled at the pixel centres
        // of the device's convention (window coordinates on whole pixels).
        CArborRT::SGeometry g;
        w->GetGeometry(g, CArborRT::kBranches);
        // These indices count from the tree's own first vertex, while those in the shared buffer
        // are shifted by the vertices of the trees before it.
        const int32_t* strip = g.branches.strips[0][0];
        std::vector<float> screen(size_t(g.branches.vertexCount) * 2);
        for (int v = 0; v < g.branches.vertexCount; ++v) {
            const float* p = g.branches.positions + size_t(v) * 3;
            screen[size_t(v) * 2] = ((p[0] - cx) / half + 1.0f) * 0.5f * kPixelSide;
            screen[size_t(v) * 2 + 1] = (1.0f - (p[2] - cz) / half) * 0.5f * kPixelSide;
        }
        std::vector<uint8_t> predicted(px.size(), 0);
        arbpixels::RasteriseStrip(screen, std::vector<uint8_t>(size_t(g.branches.vertexCount), 1), strip, length, int(kPixelSide),
                                  int(kPixelSide), predicted);
        const auto [want, hit, extra] = arbpixels::Compare(px, predicted);
        // An empty prediction and an empty screen would satisfy both ratios below. With 1000
        // pixels wanted, at least 980 must be hit and at most 50 may be extra.
        ASSERT_GT(want, 50u) << "the tree fills a fair part of the screen";
        EXPECT_GE(double(hit), 0.98 * double(want)) << hit << " of " << want << " predicted pixels drawn";
        EXPECT_LE(double(extra), 0.05 * double(want)) << extra << " pixels drawn outside the prediction";
    }
}

}  // namespace
