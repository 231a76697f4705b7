// Point and sprite particles and swoosh ribbons drawn on the headless GL
// device at 320 x 240 and read back: a sprite's square and diamond where the
// camera puts them, its size over life, colour over life, points as single
// pixels; a straight ribbon as a band of twice its half-width, faded at both
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PXLib/PXScreen/HeadlessGLScreen.h"

#include "MS3DState.h"
#include "PX2D.h"
#include "PCSwoosh.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXParticle.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Interfaces.h"

namespace {

using namespace plat::d3d;

constexpr float kQuarterTurn = 0.78539816f;

struct tBox {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;  // inclusive
    int lit = 0;
    bool Empty() const { return x1 < 0; }
};

class ParticleDrawGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        static const char kMode[] = "W320 H240 F50 A0 Z32 D32 R32";
        static tPXConfigEntry size[1] = {
            {"defaultmode", reinterpret_cast<const uint8_t*>(kMode), int32_t(sizeof kMode)}};
        PXConfig_SetTable(size, 1);
        std::string error;
        screen = std::make_unique<tHeadlessGLScreen>();
        if (!screen->Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        ASSERT_TRUE(screen->made);
        machine = MS3DState_CreateMachines(PXScreen_GetDevice());
        machine->SetDeviceDefaults();
        PXParticle_Startup();
        // Looking along +y at the origin from 400 units away, z up.
        PXScreen_ResetCamera(&camera);
        camera.position = pvector(0, -400, 0);
        camera.target = pvector(0, 0, 0);
        camera.up = pvector(0, 0, 1);
        PXScreen_SetCamera(nullptr, &camera);
    }
    void TearDown() override
    {
        if (machine)
            MS3DState_DestroyMachines();
        screen.reset();
        PXConfig_SetTable(nullptr, 0);
    }

    // One live sprite particle at the origin, white, of half-size `size`.
    static std::unique_ptr<tPXSpriteEmitter> OneSprite(float size, float angle)
    {
        auto e = std::make_unique<tPXSpriteEmitter>("//particles/one");
        e->lifespan = 1.0f;
        e->size = size;
        e->Allocate(1, false);
        e->ages[0] = 0.5f;
        e->positions[0] = pvector(0, 0, 0);
        e->scales[0] = size * 1.41421356f;
        e->angles[0] = angle;
        return e;
    }

    // Clears to black, draws, and reads back the lit pixels.
    template <class F>
    tBox DrawAndRead(F draw, std::vector<uint32_t>* pixels = nullptr)
    {
        Device* d = PXScreen_GetDevice();
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        draw();
        d->EndScene();
        std::vector<uint32_t> image = Read();
        tBox box;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if ((image[size_t(y * width + x)] & 0xFFFFFFu) == 0)
                    continue;
                ++box.lit;
                box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
            }
        if (pixels)
            *pixels = std::move(image);
        return box;
    }

    std::vector<uint32_t> Read()
    {
        Device* d = PXScreen_GetDevice();
        Surface* back = nullptr;
        Surface* copy = nullptr;
        std::vector<uint32_t> image;
        if (d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK)
            return image;
        SurfaceDesc desc{};
        back->GetDesc(&desc);
        width = int(desc.Width);
        height = int(desc.Height);
        image.assign(size_t(width * height), 0);
        if (d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
                D3D_OK &&
            d->GetRenderTargetData(back, copy) == D3D_OK) {
            LockedRect locked{};
            if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        image[size_t(y * width + x)] = *reinterpret_cast<const uint32_t*>(
                            static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4);
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        back->Release();
        return image;
    }

    // Where the camera puts a world point, in render pixels.
    static pvector Pixel(const pvector& p)
    {
        const tPX2DRect rect = PX2D_GetScreenRect();
        pvector out;
        PXScreen_WorldToScreen(&p, &out, nullptr);
        return pvector(out.x - rect.x0, out.y - rect.y0, out.z);
    }

    std::unique_ptr<tHeadlessGLScreen> screen;
    tMS3DStateMachine* machine = nullptr;
    pxcamera camera;
    int width = 0, height = 0;
};

TEST_F(ParticleDrawGL, SpriteAtAQuarterTurnFillsThePredictedSquareAndAtZeroADiamond)
{
    ASSERT_EQ(PXScreen_GetWidth(), 320);
    auto e = OneSprite(20.0f, kQuarterTurn);
    const tBox square = DrawAndRead([&] { e->Draw(); });
    ASSERT_FALSE(square.Empty()) << "nothing drawn";
    // The square facing the camera, half-size 20, across x and z.
    const pvector lo = Pixel(pvector(-20, 0, 20)), hi = Pixel(pvector(20, 0, -20));
    const float x0 = std::min(lo.x, hi.x), x1 = std::max(lo.x, hi.x);
    const float y0 = std::min(lo.y, hi.y), y1 = std::max(lo.y, hi.y);
    EXPECT_NEAR(square.x0, x0, 1.0f);
    EXPECT_NEAR(square.x1 + 1, x1, 1.0f);
    EXPECT_NEAR(square.y0, y0, 1.0f);
    EXPECT_NEAR(square.y1 + 1, y1, 1.0f);
    const int w = square.x1 - square.x0 + 1, h = square.y1 - square.y0 + 1;
    EXPECT_EQ(square.lit, w * h) << "the square is filled";

    e->angles[0] = 0.0f;
    std::vector<uint32_t> image;
    const tBox diamond = DrawAndRead([&] { e->Draw(); }, &image);
    ASSERT_FALSE(diamond.Empty());
    // Corners on the axes at half-size x root 2: about half its box is lit.
    const int dw = diamond.x1 - diamond.x0 + 1, dh = diamond.y1 - diamond.y0 + 1;
    EXPECT_NEAR(float(dw), (x1 - x0) * 1.41421356f, 2.0f);
    EXPECT_NEAR(float(diamond.lit) / float(dw * dh), 0.5f, 0.05f);
    auto lit = [&](int x, int y) { return (image[size_t(y * width + x)] & 0xFFFFFFu) != 0; };
    EXPECT_FALSE(lit(diamond.x0, diamond.y0));
    EXPECT_FALSE(lit(diamond.x1, diamond.y1));
    EXPECT_TRUE(lit((diamond.x0 + diamond.x1) / 2, (diamond.y0 + diamond.y1) / 2));
}

TEST_F(ParticleDrawGL, SpriteGrowsAndShrinksOnScreen)
{
    auto e = OneSprite(20.0f, kQuarterTurn);
    e->growTime = 0.2f;
    e->shrinkTime = 0.3f;
    const tBox full = DrawAndRead([&] { e->Draw(); });
    ASSERT_FALSE(full.Empty());
    const float fullWidth = float(full.x1 - full.x0 + 1);
    const struct {
        float age, fraction;
    } cases[] = {{0.1f, 0.5f}, {0.2f, 1.0f}, {0.45f, 1.0f}, {0.7f, 1.0f}, {0.85f, 0.5f}, {0.97f, 0.1f}};
    for (const auto& c : cases) {
        e->ages[0] = c.age;
        const tBox b = DrawAndRead([&] { e->Draw(); });
        ASSERT_FALSE(b.Empty()) << c.age;
        EXPECT_NEAR(float(b.x1 - b.x0 + 1), fullWidth * c.fraction, 2.0f) << "age " << c.age;
    }
    e->ages[0] = 1.0f;  // dead
    EXPECT_TRUE(DrawAndRead([&] { e->Draw(); }).Empty());
}

TEST_F(ParticleDrawGL, ColourOverLifeReachesTheScreen)
{
    auto e = OneSprite(20.0f, kQuarterTurn);
    e->startColour = {{200, 0, 0, 255}};
    e->midColour = {{0, 200, 0, 255}};
    e->endColour = {{0, 0, 200, 255}};
    e->colourMid = 0.5f;
    const struct {
        int32_t mode;
        uint32_t rgb;  // at half the life
    } cases[] = {{1, 0xC80000u}, {2, 0x640064u}, {3, 0x00C800u}};
    for (const auto& c : cases) {
        e->colourInterpolate = c.mode;
        std::vector<uint32_t> image;
        const tBox b = DrawAndRead([&] { e->Draw(); }, &image);
        ASSERT_FALSE(b.Empty()) << c.mode;
        const uint32_t centre = image[size_t(((b.y0 + b.y1) / 2) * width + (b.x0 + b.x1) / 2)] & 0xFFFFFFu;
        auto near = [](uint32_t a, uint32_t b) {
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2)
                    return false;
            return true;
        };
        EXPECT_TRUE(near(centre, c.rgb)) << "mode " << c.mode << ": " << std::hex << centre;
    }
}

TEST_F(ParticleDrawGL, PointsAreSinglePixelsWhereTheCameraPutsThemAndNoneNearerThan16)
{
    auto e = std::make_unique<tPXPointEmitter>("//particles/points");
    e->lifespan = 1.0f;
    e->Allocate(5, false);
    const pvector places[5] = {{0, 0, 0}, {30, 0, 10}, {-50, 100, -20}, {0, -390, 0}, {0, -385, 0}};
    for (int i = 0; i < 5; ++i) {
        e->positions[size_t(i)] = places[i];
        e->ages[size_t(i)] = 0.25f;
    }
    e->ages[2] = -1.0f;  // not born yet
    std::vector<uint32_t> image;
    const tBox b = DrawAndRead([&] { e->Draw(); }, &image);
    // The particle 10 units from the eye is not drawn; the one at 15 neither.
    EXPECT_EQ(b.lit, 2);
    for (int i : {0, 1}) {
        const pvector p = Pixel(places[i]);
        const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
        ASSERT_TRUE(x >= 0 && x < width && y >= 0 && y < height);
        EXPECT_NE(image[size_t(y * width + x)] & 0xFFFFFFu, 0u)
            << "point " << i << " at " << x << "," << y << "; lit " << b.x0 << "," << b.y0 << " to " << b.x1 << ","
            << b.y1;
    }
    e->ages[3] = 0.25f;
    e->positions[3] = pvector(1, -360, 1);  // 40 units away, past the near plane: drawn
    EXPECT_EQ(DrawAndRead([&] { e->Draw(); }).lit, 3);
}

// The vertices of a draw are written over those of the draws before it:
// after three particles were drawn, two dying leaves only the third on the
// screen, for points and sprites alike.
TEST_F(ParticleDrawGL, ADrawShowsOnlyTheParticlesLiveNowAfterALargerDraw)
{
    auto points = std::make_unique<tPXPointEmitter>("//particles/three_points");
    auto sprites = std::make_unique<tPXSpriteEmitter>("//particles/three_sprites");
    sprites->size = 5.0f;
    for (tPXEmitter* e : {static_cast<tPXEmitter*>(points.get()), static_cast<tPXEmitter*>(sprites.get())}) {
        e->lifespan = 1.0f;
        e->Allocate(3, false);
        for (int i = 0; i < 3; ++i) {
            e->positions[size_t(i)] = pvector(-100.0f + 100.0f * float(i), 0, 0);
            e->ages[size_t(i)] = 0.5f;
        }
        if (!e->scales.empty())
            std::fill(e->scales.begin(), e->scales.end(), 5.0f * 1.41421356f);
        const tBox all = DrawAndRead([&] { e->Draw(); });
        const float left = Pixel(pvector(-100, 0, 0)).x, right = Pixel(pvector(100, 0, 0)).x;
        EXPECT_LE(float(all.x0), left + 1.0f) << e->GetName();
        EXPECT_GE(float(all.x1), right - 2.0f) << e->GetName();
        e->ages[0] = 1.0f;
        e->ages[2] = -1.0f;
        const tBox one = DrawAndRead([&] { e->Draw(); });
        ASSERT_FALSE(one.Empty()) << e->GetName();
        const float middle = Pixel(pvector(0, 0, 0)).x;
        EXPECT_NEAR(float(one.x0 + one.x1) * 0.5f, middle, 8.0f) << e->GetName();
        EXPECT_LT(one.x1 - one.x0, 20) << e->GetName() << ": the dead particles are drawn still";
    }
}

class SwooshDrawGL : public ParticleDrawGL {};

TEST_F(SwooshDrawGL, AStraightRibbonIsABandOfTwiceItsHalfWidthFadingAtBothEnds)
{
    // Eleven points along x, half-width 10, opaque white: u steps by 0.1, so
    // the ramps take the alpha of the end points to 0 and the rest keep it.
    tPCSwoosh* swoosh = PXSwoosh_Create(250);
    ASSERT_NE(swoosh, nullptr);
    for (int i = 0; i <= 10; ++i)
        swoosh->AddPoint(pvector(-100.0f + 20.0f * float(i), 0, 0), 10.0f, 0xFFFFFFFFu, false, false);
    swoosh->BuildVertices();
    std::vector<uint32_t> image;
    const tBox band = DrawAndRead([&] { swoosh->Draw(); }, &image);
    ASSERT_FALSE(band.Empty()) << "nothing drawn";
    const pvector top = Pixel(pvector(0, 0, 10)), bottom = Pixel(pvector(0, 0, -10));
    EXPECT_NEAR(band.y0, std::min(top.y, bottom.y), 1.0f);
    EXPECT_NEAR(band.y1 + 1, std::max(top.y, bottom.y), 1.0f);
    const pvector left = Pixel(pvector(-100, 0, 0)), right = Pixel(pvector(100, 0, 0));
    EXPECT_NEAR(band.x0, left.x, 2.0f);
    EXPECT_NEAR(band.x1 + 1, right.x, 2.0f);
    // Full brightness along the middle, fading to nothing at each end.
    const int row = int(Pixel(pvector(0, 0, 0)).y);
    auto level = [&](float x) {
        const int px = int(Pixel(pvector(x, 0, 0)).x);
        return int(image[size_t(row * width + px)] & 0xFFu);
    };
    EXPECT_GE(level(0.0f), 250);
    EXPECT_GE(level(-60.0f), 250);
    for (float end : {-98.0f, 98.0f}) {
        EXPECT_LT(level(end), 40) << "at " << end;
        EXPECT_GT(level(end * 0.88f), level(end)) << "brighter going inwards from " << end;
    }
    swoosh->Release();
    delete swoosh;
}

TEST_F(SwooshDrawGL, FewerThanTwoPointsDrawNothingAndThreePointsAreOneStripOfFourTriangles)
{
    tPCSwoosh* swoosh = PXSwoosh_Create(2);
    EXPECT_EQ(DrawAndRead([&] { swoosh->Draw(); }).lit, 0) << "no points";
    swoosh->AddPoint(pvector(0, 0, 0), 10.0f, 0xFFFFFFFFu, true, false);
    EXPECT_EQ(DrawAndRead([&] { swoosh->Draw(); }).lit, 0) << "one point";
    swoosh->AddPoint(pvector(50, 0, 0), 10.0f, 0xFFFFFFFFu, true, false);
    EXPECT_FALSE(swoosh->AddPoint(pvector(90, 0, 0), 10.0f, 0xFFFFFFFFu, true, false)) << "past the capacity";
    EXPECT_EQ(swoosh->GetPoints().size(), 2u);
    swoosh->Release();
    delete swoosh;

    // Three points: six vertices, a strip of four triangles, given to bin 4
    // with key 100 by the world-process render.
    tPCSwoosh three(250);
    for (int i = 0; i < 3; ++i)
        three.AddPoint(pvector(-50.0f + 50.0f * float(i), 0, 0), 10.0f, 0xFFFFFFFFu, i == 2, false);
    ASSERT_EQ(three.GetVertices().size(), 6u);
    tPXBinSort set;
    ASSERT_TRUE(set.Init(8, 256, 16));
    tPXBinSort* saved = PXBinSort_GetCurrent();
    PXBinSort_SetCurrent(&set);
    (void)three.Render(&camera, 8);
    ASSERT_EQ(set.GetItemCount(), 1);
    const tPXBinSort::tItem* item = set.GetBin(4)->chains[100];
    ASSERT_NE(item, nullptr) << "bin 4, key 100";
    EXPECT_EQ(item->object, &three);
    EXPECT_EQ(item->secondaryKey, 100);
    // What the bins hold is drawn: the ribbon reaches the screen through them.
    EXPECT_GT(DrawAndRead([&] { PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET); }).lit, 0);
    PXBinSort_SetCurrent(saved);
    set.Release();
}

TEST(Swoosh, RepeatedPointsKeepThePreviousTangent)
{
    // Points 1 and 2 coincide: both keep point 0's tangent instead of a zero
    // one; the two vertices of a point differ only by the side's sign.
    tPCSwoosh swoosh(8);
    for (float x : {0.0f, 10.0f, 10.0f, 30.0f})
        swoosh.AddPoint(pvector(x, 0, 0), 5.0f, 0xFF000000u, false, false);
    swoosh.BuildVertices();
    const auto& v = swoosh.GetVertices();
    ASSERT_EQ(v.size(), 8u);
    const float expected[4] = {10.0f, 10.0f, 10.0f, 20.0f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[2 * i].tx, expected[i]) << "point " << i;
        EXPECT_EQ(v[2 * i].u, float(i) / 3.0f);
        EXPECT_EQ(v[2 * i].halfWidth, 5.0f);
        EXPECT_EQ(v[2 * i + 1].halfWidth, -5.0f);
    }
}

}  // namespace
