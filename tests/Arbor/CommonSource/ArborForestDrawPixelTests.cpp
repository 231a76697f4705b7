// The forest drawn through the game's tree effect on the headless OpenGL
// device: a demo tree in view shows its trunk and crown against the sky,
// the view that holds no trees draws nothing, and the crown sways with the
// wind between frames while the trunk's foot stays put.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ArbForestScene.h"
#include "ArbPixelCoverage.h"
#include "Arbor/CommonSource/ArborForest.h"
#include "PXFileSystems.h"

namespace {

using namespace plat::d3d;

constexpr int kArbDrawWidth = 640, kArbDrawHeight = 480;
constexpr uint32_t kArbSky = 0xFF4080C0u;

class ArborForestDraw : public arbpixels::GLForestTest {
protected:
    ArborForestDraw() : GLForestTest(kArbDrawWidth, kArbDrawHeight, true) {}

    void SetUp() override
    {
        GLForestTest::SetUp();
        data = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        trees = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data/Arbor").c_str());
    }

    void TearDown() override
    {
        if (forest)
            forest->GetCullEngine(0).RemoveInstance(&instance);
        forest.reset();
        delete trees;
        delete data;
        GLForestTest::TearDown();
    }

    // A broadleaf at the origin seen from 700 units off along -x.
    void Plant()
    {
        forest = std::make_unique<CArborForest>();
        auto* tree = new CArborWrapper;
        ASSERT_EQ(tree->LoadTree("Trees\\broadleaf.atr", 4, 1, -1.0f, -1.0f), "");
        forest->AddTree(tree);
        forest->GetWind().SetQuantities(4, 8);
        const bool graphics = forest->InitGraphics("Trees\\");
        if (CArbGeometryBuffer::GetEffectsEnabled()) {
            ASSERT_TRUE(graphics);
        }
        instance.SetTree(tree);
        instance.SetSlotOwner(tree);
        instance.m_uiGeometryMask = 0x0F;
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        instance.SetPosition(origin);
        instance.UpdateTransform();
        for (int v = 0; v < CArborForest::kViews; ++v) {
            ASSERT_TRUE(forest->GetCullEngine(v).Init(4000.0f, 4000.0f, 1, 4, 4));
            forest->GetCullEngine(v).SetLodDistances(5000.0f, 6000.0f);
        }
        ASSERT_TRUE(forest->GetCullEngine(0).AddInstance(&instance));
        forest->GetCullEngine(0).UpdateCull();
    }

    std::vector<uint32_t> Frame(int view, int mask = 0x0F, int pass = 0)
    {
        const float eye[3] = {-700.0f, 0.0f, 200.0f};
        const arbscene::Frame f = arbscene::MakeFrame(eye, 0.0f, 0.0f, float(kArbDrawWidth) / float(kArbDrawHeight), 60.0f);
        forest->SetViewIndex(view);
        forest->SetProjection(f.aspect, 60.0f, arbscene::kNear, arbscene::kFar);
        forest->SetLodPosition(eye);
        forest->UpdateView(eye, f.projection, f.view, f.projection, f.view, true, nullptr);
        // The fixed-function passes draw through the device's own transforms.
        device->SetTransform(D3DTS_VIEW, reinterpret_cast<const Matrix*>(f.view));
        device->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const Matrix*>(f.projection));
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kArbSky, 1.0f, 0);
        device->BeginScene();
        EXPECT_TRUE(forest->Draw(mask, pass));
        device->EndScene();
        return Pixels();
    }

    static size_t NotSky(const std::vector<uint32_t>& pixels, int firstRow, int lastRow)
    {
        size_t n = 0;
        for (int y = firstRow; y < lastRow; ++y)
            for (int x = 0; x < kArbDrawWidth; ++x)
                n += (pixels[size_t(y * kArbDrawWidth + x)] & 0xFFFFFFu) != (kArbSky & 0xFFFFFFu);
        return n;
    }

    tPCNativeFileSystem* data = nullptr;
    tPCNativeFileSystem* trees = nullptr;
    std::unique_ptr<CArborForest> forest;
    CArborInstance instance;
};

TEST_F(ArborForestDraw, TreeInViewShowsAgainstTheSkyAndSwaysWithTheWind)
{
    Plant();
    const std::vector<uint32_t> still = Frame(0);
    // The trunk's foot projects below the middle of the screen, the crown above it.
    const size_t trunk = NotSky(still, kArbDrawHeight / 2 + 40, kArbDrawHeight);
    const size_t crown = NotSky(still, 0, kArbDrawHeight / 2);
    EXPECT_GT(trunk, 50u);
    EXPECT_GT(crown, 2000u);
    EXPECT_EQ(NotSky(Frame(4), 0, kArbDrawHeight), 0u) << "the view without trees";

    // Wind at full strength: frames half a second apart differ in the crown.
    forest->SetWindStrength(1.0f);
    forest->SetWindDirection(0.0f, 1.0f, 0.0f);
    forest->ApplyWind();
    for (float t = 0.02f; t <= 2.0f; t += 0.02f)
        forest->AdvanceWind(t);
    const std::vector<uint32_t> first = Frame(0);
    for (float t = 2.02f; t <= 2.5f; t += 0.02f)
        forest->AdvanceWind(t);
    const std::vector<uint32_t> second = Frame(0);
    size_t crownChanged = 0, footChanged = 0;
    for (int y = 0; y < kArbDrawHeight; ++y)
        for (int x = 0; x < kArbDrawWidth; ++x) {
            const bool changed = first[size_t(y * kArbDrawWidth + x)] != second[size_t(y * kArbDrawWidth + x)];
            (y < kArbDrawHeight / 2 ? crownChanged : footChanged) += changed && (y < kArbDrawHeight / 2 || y > kArbDrawHeight - 60);
        }
    EXPECT_GT(crownChanged, 100u);
    EXPECT_EQ(footChanged, 0u);
}

// Without vertex shaders the branches draw from the fixed-format buffer
// through each instance's world matrix: row by row the trunk spans the same
// columns as through the effect, within 3 pixels.
TEST_F(ArborForestDraw, WithoutShadersTheTrunkStandsWhereTheEffectDrawsIt)
{
    Plant();
    const std::vector<uint32_t> effect = Frame(0, 0x01);
    forest->GetCullEngine(0).RemoveInstance(&instance);
    forest.reset();
    instance = CArborInstance();
    CArbGeometryBuffer::SetEffectsEnabled(false);
    Plant();
    const std::vector<uint32_t> fixed = Frame(0, 0x01);
    const auto span = [](const std::vector<uint32_t>& p, int y, int* left, int* right) {
        *left = kArbDrawWidth;
        *right = -1;
        for (int x = 0; x < kArbDrawWidth; ++x)
            if ((p[size_t(y * kArbDrawWidth + x)] & 0xFFFFFFu) != (kArbSky & 0xFFFFFFu)) {
                *left = std::min(*left, x);
                *right = std::max(*right, x);
            }
        return *right >= 0;
    };
    // A twig a pixel thin may fall on either side of a pixel centre in the
    // two pipelines: a row in fifty may differ more.
    int rows = 0, apart = 0;
    for (int y = kArbDrawHeight / 2 + 40; y < kArbDrawHeight; ++y) {
        int l0, r0, l1, r1;
        const bool a = span(effect, y, &l0, &r0), b = span(fixed, y, &l1, &r1);
        EXPECT_EQ(a, b) << "row " << y;
        if (!a || !b)
            continue;
        ++rows;
        apart += std::abs(l0 - l1) > 3 || std::abs(r0 - r1) > 3;
    }
    EXPECT_GT(rows, 20);
    EXPECT_LE(apart * 50, rows) << apart << " of " << rows << " rows apart by more than 3 pixels";
}

// The sun-shadow pass writes each tree's depth, z over w, where the colour
// pass writes its colour: red carries the depth, green and blue stay 0, and
// the depth of the crown is nearer than the sky's clear. Without shaders
// there is no depth writer, and the trees keep out of the map.
TEST_F(ArborForestDraw, SunShadowPassWritesTheTreesDepthNotTheirColour)
{
    for (const bool effects : {true, false}) {
        SCOPED_TRACE(effects ? "effect" : "fixed function");
        if (forest) {
            forest->GetCullEngine(0).RemoveInstance(&instance);
            forest.reset();
            instance = CArborInstance();
        }
        CArbGeometryBuffer::SetEffectsEnabled(effects);
        Plant();
        forest->SetSunShadowMode(true);
        const std::vector<uint32_t> map = Frame(0, 0x0F, 1);
        forest->SetSunShadowMode(false);
        size_t drawn = 0, coloured = 0;
        for (const uint32_t p : map) {
            if ((p & 0xFFFFFFu) == (kArbSky & 0xFFFFFFu))
                continue;
            ++drawn;
            coloured += (p & 0xFFFFu) != 0;
        }
        EXPECT_EQ(coloured, 0u) << "pixels with colour in the depth map";
        if (effects)
            EXPECT_GT(drawn, 2000u);
        else
            EXPECT_EQ(drawn, 0u);
    }
    CArbGeometryBuffer::SetEffectsEnabled(true);
}

}  // namespace
