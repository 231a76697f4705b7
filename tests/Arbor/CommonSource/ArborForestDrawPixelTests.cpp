// The forest drawn through the game's tree effect on the headless OpenGL
// device: a demo tree in view shows its trunk and crown against the sky,
// the view that holds no trees draws nothing, and the crown sways with the
// wind between frames while the trunk's foot stays put. Without vertex
// shaders the trunk and the crown's leaf cards stand where the effect draws
// them, under the forest's fog. The forest's leaf map cuts the crown's cards
// to their leaves and its shade map dapples the branches.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ArbForestScene.h"
#include "ArbPixelCoverage.h"
#include "Arbor/CommonSource/ArbImmediateMode.h"
#include "Arbor/CommonSource/ArborForest.h"
#include "PXFileSystems.h"
#include "tools/treeatlas/TreeAtlas.h"

namespace {

using namespace plat::d3d;

constexpr int kArbDrawWidth = 640, kArbDrawHeight = 480;
constexpr uint32_t kArbSky = 0xFF4080C0u;

// The part of a frame that is not sky: its bounds, its pixel count and how
// many of them are the leaves' greens and autumn browns rather than grey.
struct ArbScreenBox {
    int left = kArbDrawWidth, right = -1, top = kArbDrawHeight, bottom = -1;
    size_t pixels = 0, green = 0;

    static ArbScreenBox Of(const std::vector<uint32_t>& p)
    {
        ArbScreenBox b;
        for (int y = 0; y < kArbDrawHeight; ++y)
            for (int x = 0; x < kArbDrawWidth; ++x) {
                const uint32_t c = p[size_t(y * kArbDrawWidth + x)];
                if ((c & 0xFFFFFFu) == (kArbSky & 0xFFFFFFu))
                    continue;
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                ++b.pixels;
                b.green += (c >> 8 & 0xFF) > (c & 0xFF);
            }
        return b;
    }

    // This box matches `want`'s edges within a `part` of its size and holds
    // between `low` and `high` times its pixels.
    void ExpectMatches(const ArbScreenBox& want, int part, double low, double high) const
    {
        const int slackX = (want.right - want.left) / part + 3, slackY = (want.bottom - want.top) / part + 3;
        EXPECT_NEAR(left, want.left, slackX);
        EXPECT_NEAR(right, want.right, slackX);
        EXPECT_NEAR(top, want.top, slackY);
        EXPECT_NEAR(bottom, want.bottom, slackY);
        EXPECT_GT(double(pixels), low * double(want.pixels));
        EXPECT_LT(double(pixels), high * double(want.pixels));
    }
};

class ArborForestDraw : public arbpixels::GLForestTest {
protected:
    ArborForestDraw() : GLForestTest(kArbDrawWidth, kArbDrawHeight, true) {}

    void SetUp() override
    {
        GLForestTest::SetUp();
        // The game reads its trees with the texture flip on.
        CArborRT::SetTextureFlip(true);
        data = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        trees = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data/Arbor").c_str());
    }

    void TearDown() override
    {
        if (forest)
            forest->GetCullEngine(0).RemoveInstance(&instance);
        instance.ReleaseLeafPositions();
        forest.reset();
        CArbImmediateMode::InitImmediateMode(nullptr, 0, false);
        delete trees;
        delete data;
        CArborRT::SetTextureFlip(false);
        GLForestTest::TearDown();
    }

    // A broadleaf at the origin seen from 700 units off along -x, drawn whole
    // nearer than `lodNear` and as its billboard past `lodFar`, with the
    // forest's shared maps read from `maps`.
    void Plant(float lodNear = 5000.0f, float lodFar = 6000.0f, const char* maps = "Trees\\",
               const std::string& name = "broadleaf")
    {
        forest = std::make_unique<CArborForest>();
        auto* tree = new CArborWrapper;
        ASSERT_EQ(tree->LoadTree(("Trees\\" + name + ".atr").c_str(), 4, 1, -1.0f, -1.0f), "");
        forest->AddTree(tree);
        forest->GetWind().SetQuantities(4, 8);
        const bool graphics = forest->InitGraphics(maps);
        if (CArbGeometryBuffer::GetEffectsEnabled()) {
            ASSERT_TRUE(graphics);
        }
        instance.SetTree(tree);
        instance.SetSlotOwner(tree);
        instance.m_uiGeometryMask = 0x0F;
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        instance.SetPosition(origin);
        instance.UpdateTransform();
        instance.ComputeLeafPositions(tree, false);
        for (int v = 0; v < CArborForest::kViews; ++v) {
            ASSERT_TRUE(forest->GetCullEngine(v).Init(4000.0f, 4000.0f, 1, 4, 4));
            forest->GetCullEngine(v).SetLodDistances(lodNear, lodFar);
        }
        ASSERT_TRUE(forest->GetCullEngine(0).AddInstance(&instance));
        forest->GetCullEngine(0).UpdateCull();
    }

    // A fresh forest in still air.
    void Replant(float lodNear = 5000.0f, float lodFar = 6000.0f, const char* maps = "Trees\\",
                 const std::string& name = "broadleaf")
    {
        if (forest)
            forest->GetCullEngine(0).RemoveInstance(&instance);
        forest.reset();
        instance.ReleaseLeafPositions();
        instance = CArborInstance();
        Plant(lodNear, lodFar, maps, name);
        forest->ApplyWind();
        forest->AdvanceWind(0.02f);
    }

    std::vector<uint32_t> Frame(int view, int mask = 0x0F, int pass = 0)
    {
        const float eye[3] = {-700.0f, 0.0f, 200.0f};
        return Frame(arbscene::MakeFrame(eye, 0.0f, 0.0f, float(kArbDrawWidth) / float(kArbDrawHeight), 60.0f), view,
                     mask, pass);
    }

    std::vector<uint32_t> Frame(const arbscene::Frame& f, int view, int mask, int pass)
    {
        const float* eye = f.position;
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

// Without vertex shaders the crown's leaf cards are built on the CPU about
// the instance's world leaf centres: the crown covers the same part of the
// screen as through the effect, in the leaves' own colours (the runtime lit
// them; the device's light is off for the cards). The forest's fog
// colours what lies past its end and leaves the device's fog switch as it
// found it.
TEST_F(ArborForestDraw, WithoutShadersTheCrownFillsWhereTheEffectDrawsItUnderTheFog)
{
    Plant();
    // Still air: the wind matrices leave every leaf where it grew.
    forest->ApplyWind();
    forest->AdvanceWind(0.02f);
    const std::vector<uint32_t> effect = Frame(0, 0x02);
    forest->GetCullEngine(0).RemoveInstance(&instance);
    forest.reset();
    instance.ReleaseLeafPositions();
    instance = CArborInstance();
    ASSERT_TRUE(CArbImmediateMode::InitImmediateMode(device, 0, true));
    Plant();
    const float far[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    forest->SetFog(100000.0f, 200000.0f, far);
    const std::vector<uint32_t> fixed = Frame(0, 0x02);

    const auto box = &ArbScreenBox::Of;
    using Box = ArbScreenBox;
    const Box e = box(effect), f = box(fixed);
    ASSERT_GT(e.pixels, 2000u);
    ASSERT_GT(f.pixels, 0u) << "no leaf cards drawn";
    // Cards turn with the camera on the CPU but rock in the effect: the
    // crowns' edges agree within a tenth of the crown's size.
    f.ExpectMatches(e, 10, 0.6, 1.6);
    EXPECT_GT(f.green * 10, f.pixels * 9) << "the leaves' own colours";

    // Fog ending a unit from the eye: every leaf pixel takes the fog colour.
    forest->SetFog(0.0f, 1.0f, far);
    const std::vector<uint32_t> fogged = Frame(0, 0x02);
    const Box g = box(fogged);
    size_t red = 0;
    for (uint32_t c : fogged)
        red += (c & 0xFFFFFFu) != (kArbSky & 0xFFFFFFu) && (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) < 40 && (c & 0xFF) < 40;
    EXPECT_GT(g.pixels, 0u);
    EXPECT_GT(red * 100, g.pixels * 98);
    uint32_t fog = 7;
    device->GetRenderState(D3DRS_FOGENABLE, &fog);
    EXPECT_EQ(fog, 0u);
}

// Past the far distance the tree is one image of the billboard atlas, facing
// the eye: it covers the screen where the whole tree drew, in the leaves' and
// bark's colours, through the effect and (from the lit copy) without shaders.
TEST_F(ArborForestDraw, PastTheFarDistanceTheBillboardStandsWhereTheTreeDrew)
{
    const auto box = &ArbScreenBox::Of;
    using Box = ArbScreenBox;
    const auto replant = [&](float lodNear, float lodFar) { Replant(lodNear, lodFar); };
    struct Case {
        const char* name;
        bool shaders;
    };
    for (const Case& c : {Case{"effect", true}, Case{"without shaders", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.shaders) {
            ASSERT_TRUE(CArbImmediateMode::InitImmediateMode(device, 0, true));
        }
        replant(5000.0f, 6000.0f);
        const Box whole = box(Frame(0));
        replant(100.0f, 200.0f);
        const std::vector<uint32_t> far = Frame(0);
        const Box image = box(far);
        ASSERT_GT(whole.pixels, 2000u);
        ASSERT_GT(image.pixels, 0u) << "no billboard drawn";
        // The image is drawn from the middle of its azimuths: within an
        // eighth of the tree's size.
        image.ExpectMatches(whole, 8, 0.5, 1.5);
        EXPECT_GT(image.green * 10, image.pixels * 7) << "the crown's colours";
        // The trunk's foot: the image's lowest rows stand on the tree's foot.
        EXPECT_GT(NotSky(far, whole.bottom - 10, whole.bottom + 1), 0u);
        if (!c.shaders)
            continue;
        // Through the effect the image is lit by its normals: a sun low on
        // the eye's right brightens the crown's right half against its left,
        // and one on the left the other way round.
        const auto halves = [&](float side) {
            const float sun[3] = {0.0f, side, -0.3f}, white[3] = {1.0f, 1.0f, 1.0f};
            forest->SetLight(sun, white, 1.0f);
            const std::vector<uint32_t> p = Frame(0);
            const int middle = (image.left + image.right) / 2;
            double sums[2] = {};
            for (int y = image.top; y <= image.bottom; ++y)
                for (int x = image.left; x <= image.right; ++x) {
                    const uint32_t px = p[size_t(y * kArbDrawWidth + x)];
                    if ((px & 0xFFFFFFu) != (kArbSky & 0xFFFFFFu))
                        sums[x > middle] += double((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF));
                }
            return sums[1] / std::max(sums[0], 1.0);
        };
        // The eye looks along +x: its right is -y, so a sun there shines along +y.
        const double fromRight = halves(1.0f), fromLeft = halves(-1.0f);
        EXPECT_GT(fromRight, fromLeft * 1.1) << "right over left half: " << fromRight << " against " << fromLeft;
    }
}

// The forest's leaf map holds every tree's leaf pictures: the crown's cards
// show their leaves' shapes, cut out of the card, in leaf colours. Its shade
// map darkens the branches in patches. Both against the same tree drawn with
// the maps missing, when every shared map is white.
TEST_F(ArborForestDraw, TheLeafMapCutsTheCrownAndTheShadeMapDapplesTheBranches)
{
    Replant();
    ASSERT_NE(forest->GetCompositeTexture(CArborForest::kCompositeLeaf).GetTexture(),
              forest->GetWhiteTexture().GetTexture());
    const std::vector<uint32_t> maps = Frame(0, 0x02), mapsBranches = Frame(0, 0x01);
    Replant(5000.0f, 6000.0f, "NoMaps\\");
    const std::vector<uint32_t> white = Frame(0, 0x02), whiteBranches = Frame(0, 0x01);

    // The crown's leaves: the upper half of the screen, with the sky below it.
    const auto crown = [](std::vector<uint32_t> p) {
        std::fill(p.begin() + p.size() / 2, p.end(), kArbSky);
        return ArbScreenBox::Of(p);
    };
    const ArbScreenBox crownMaps = crown(maps), crownWhite = crown(white);
    EXPECT_GT(crownMaps.pixels, 2000u);
    EXPECT_LT(crownMaps.pixels * 10, crownWhite.pixels * 9) << "whole cards drawn";
    EXPECT_GT(crownMaps.green * 10, crownMaps.pixels * 7) << "the leaves' colours";

    // Branch pixels drawn in both frames: darker on average with the shade
    // map, and not by one factor everywhere.
    double sumMaps = 0.0, sumWhite = 0.0;
    size_t both = 0, shaded = 0, lit = 0;
    for (int y = 0; y < kArbDrawHeight; ++y)
        for (int x = 0; x < kArbDrawWidth; ++x) {
            const uint32_t a = mapsBranches[size_t(y * kArbDrawWidth + x)], b = whiteBranches[size_t(y * kArbDrawWidth + x)];
            if ((a & 0xFFFFFFu) == (kArbSky & 0xFFFFFFu) || (b & 0xFFFFFFu) == (kArbSky & 0xFFFFFFu))
                continue;
            const double la = double((a >> 16 & 0xFF) + (a >> 8 & 0xFF) + (a & 0xFF));
            const double lb = double((b >> 16 & 0xFF) + (b >> 8 & 0xFF) + (b & 0xFF));
            ++both;
            sumMaps += la, sumWhite += lb;
            shaded += la < 0.75 * lb;
            lit += la > 0.95 * lb;
        }
    ASSERT_GT(both, 50u);
    EXPECT_LT(sumMaps, 0.95 * sumWhite);
    EXPECT_GT(sumMaps, 0.5 * sumWhite);
    EXPECT_GT(shaded, 0u);
    EXPECT_GT(lit, 0u);
}

const treeatlas::Picture* ArbSilhouettePicture(const std::string& name, void* context)
{
    auto& loaded = *static_cast<std::vector<std::pair<std::string, std::unique_ptr<treeatlas::Picture>>>*>(context);
    for (auto& [n, p] : loaded)
        if (n == name)
            return p.get();
    loaded.emplace_back(name, std::make_unique<treeatlas::Picture>());
    if (!treeatlas::ReadPng(std::string(WF_TEST_BINARY_DIR) + "/data/Arbor/Trees/" + name, loaded.back().second.get()))
        loaded.back().second.reset();
    return loaded.back().second.get();
}

// Each billboard image treeatlas draws covers the silhouette of the tree's
// branches and fronds drawn without shaders from the shared buffers, seen
// from the middle of the image's azimuths along the same parallel lines and
// framed as the image frames it: at least 95 % of the silhouette's pixels
// are opaque in the image.
TEST_F(ArborForestDraw, EachBillboardImageCoversTheTreesSilhouetteFromItsAzimuth)
{
    constexpr int kCell = treeatlas::kCell;
    std::vector<std::pair<std::string, std::unique_ptr<treeatlas::Picture>>> pictures;
    for (const std::string name : {"broadleaf", "conifer", "palm", "sapling", "shrub"}) {
        SCOPED_TRACE(name);
        const std::string bytes = arbtest::ReadFile(std::string(WF_TEST_BINARY_DIR) + "/data-src/trees/" + name + ".atr");
        const std::vector<uint8_t> atr(bytes.begin(), bytes.end());
        // The tool reads the trees as they are stored.
        CArborRT::SetTextureFlip(false);
        treeatlas::Atlases atlases;
        std::string error;
        ASSERT_TRUE(treeatlas::DrawTree(atr, 0, &ArbSilhouettePicture, &pictures, atlases, &error)) << error;
        CArborRT::SGeometry g;
        CArborRT rt;
        ASSERT_TRUE(rt.LoadTree(atr.data(), atr.size()));
        ASSERT_TRUE(rt.Compute(nullptr, 1, true));
        rt.GetGeometry(g, CArborRT::kBillboard);
        const float width = g.billboard.width, height = g.billboard.height;
        CArborRT::SetTextureFlip(true);

        CArbGeometryBuffer::SetEffectsEnabled(false);
        Replant(50000.0f, 60000.0f, "Trees\\", name);
        const Viewport cell{0, 0, uint32_t(kCell), uint32_t(kCell), 0.0f, 1.0f};
        for (int image = 0; image < treeatlas::kImages; ++image) {
            SCOPED_TRACE(image);
            const float a = (float(image) + 0.5f) * 6.2831853f / float(treeatlas::kImages);
            const float toward[3] = {std::cos(a), std::sin(a), 0.0f}, right[3] = {-std::sin(a), std::cos(a), 0.0f};
            const float up[3] = {0.0f, 0.0f, 1.0f};
            // Parallel lines from 5,000 units off, the image's width across
            // and the tree's height from its foot up.
            arbscene::Frame f{};
            for (int k = 0; k < 3; ++k)
                f.position[k] = toward[k] * 5000.0f;
            const float* axes[3] = {right, up, toward};
            for (int j = 0; j < 3; ++j) {
                for (int i = 0; i < 3; ++i)
                    f.view[i * 4 + j] = axes[j][i];
                f.view[12 + j] = -(axes[j][0] * f.position[0] + axes[j][1] * f.position[1] + axes[j][2] * f.position[2]);
            }
            f.view[15] = 1.0f;
            constexpr float kNearLine = 1000.0f, kFarLine = 9000.0f;
            // The device samples pixels at whole window coordinates, the
            // image at pixel centres: half a pixel up and to the left.
            f.projection[0] = 2.0f / width;
            f.projection[5] = 2.0f / height;
            f.projection[12] = -1.0f / float(kCell);
            f.projection[13] = -1.0f + 1.0f / float(kCell);
            f.projection[10] = -1.0f / (kFarLine - kNearLine);
            f.projection[14] = -kNearLine / (kFarLine - kNearLine);
            f.projection[15] = 1.0f;
            f.aspect = 1.0f;
            f.fieldOfView = 60.0f;
            device->SetViewport(&cell);
            const std::vector<uint32_t> drawn = Frame(f, 0, 0x05, 0);
            size_t silhouette = 0, covered = 0;
            for (int y = 0; y < kCell; ++y)
                for (int x = 0; x < kCell; ++x) {
                    if ((drawn[size_t(y * kArbDrawWidth + x)] & 0xFFFFFFu) == (kArbSky & 0xFFFFFFu))
                        continue;
                    ++silhouette;
                    const size_t at = size_t(y) * treeatlas::kAtlasSide + size_t(image * kCell + x);
                    covered += atlases.diffuse.rgba[at * 4 + 3] != 0;
                }
            ASSERT_GT(silhouette, 50u);
            EXPECT_GE(double(covered), 0.95 * double(silhouette)) << covered << " of " << silhouette;
        }
    }
    const Viewport whole{0, 0, uint32_t(kArbDrawWidth), uint32_t(kArbDrawHeight), 0.0f, 1.0f};
    device->SetViewport(&whole);
    CArbGeometryBuffer::SetEffectsEnabled(true);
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
