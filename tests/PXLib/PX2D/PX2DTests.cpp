// The 2D layer on the headless GL device (pixels read back) and on the
// recording device (draw calls counted in its call log).
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXConfig.h"
#include "MSLight.h"
#include "PXLight.h"
#include "PXMaterial.h"
#include "PXCamera.h"
#include "PXDebugDraw.h"
#include "MS3DCull.h"
#include "pmatrix.h"
#include "PXSysServices.h"
#include "VRMem.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3DX/D3DXMath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plat::d3d;
using bitmap_test::tEntry;

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kWhite = 0xFFFFFFFFu;

using bitmap_test::Argb;

// A screen of the given size with the 2D layer's materials and buffers, on
// the headless GL device or on a recording device.
class Layer2D : public ::testing::Test {
protected:
    bool Open(int32_t width, int32_t height, bool recording)
    {
        PXThread_RecordMainThread();
        System* system = nullptr;
        if (recording) {
            system = CreateRecordingSystem(Script(), &log);
        } else {
            std::string error;
            host = EglHeadlessHost::Create(&error);
            if (!host)
                return false;
            system = CreateGLSystem(host.get());
        }
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        mode = "W" + std::to_string(width) + " H" + std::to_string(height);
        size[0] = {"defaultmode", reinterpret_cast<const uint8_t*>(mode.c_str()), int32_t(mode.size() + 1)};
        PXConfig_SetTable(size, 1);
        PX2D_Init();
        EXPECT_TRUE(PXScreen_Create(0));
        EXPECT_EQ(PXScreen_GetWidth(), width);
        PXBitmap_Startup();
        bitmap_test::UseDataShaders();
        EXPECT_TRUE(PX2D_CreateMaterials());
        static int serial = 0;
        group = "//px2d" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        w = width;
        h = height;
        PX2D_Clear(kBlack, 0);
        log.Clear();
        return true;
    }
    void TearDown() override
    {
        PX2D_SetClipRect(nullptr);
        block.ReleaseAll();
        PXAssetPool_EnterGroup("//");
        if (!group.empty())
            PXAssetPool_DeleteGroup(group.c_str());
        // As the engine's shutdown does: the 2D layer's materials hold
        // shaders of this screen's compiler and go before it.
        PX2D_Shutdown();
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
        PXConfig_SetTable(nullptr, 0);
        bitmap_test::DataFolder().reset();
    }
    // Loads the entries as one asset file; the bitmaps in their order.
    std::vector<tPXBitmap*> Load(const std::vector<std::pair<std::string, tEntry>>& entries)
    {
        data.Write("px2d.ast", bitmap_test::File(entries));
        EXPECT_TRUE(PXAssetPool_LoadFile("px2d.ast", &block, 0)) << PXAssetPool_GetLastError();
        PXAsset_FlushReadyQueue();
        std::vector<tPXBitmap*> out;
        for (const auto& e : entries) {
            out.push_back(tPXBitmap::Find((group + "/" + e.first).c_str()));
            EXPECT_NE(out.back(), nullptr) << e.first;
        }
        return out;
    }
    // The back buffer once the batch is drawn, 0xAARRGGBB, row by row.
    std::vector<uint32_t> Pixels()
    {
        PX2D_Flush();
        return bitmap_test::BackBuffer(w, h);
    }
    // A pixel at a virtual-screen position.
    uint32_t At(const std::vector<uint32_t>& p, int vx, int vy) const
    {
        const int x = vx - (640 - w) / 2, y = vy - (480 - h) / 2;
        if (p.empty() || x < 0 || y < 0 || x >= w || y >= h)
            return 0;
        return p[size_t(y) * size_t(w) + size_t(x)] | 0xFF000000u;
    }
    size_t Draws() const { return log.Only({"DrawIndexedPrimitive"}).size(); }

    std::unique_ptr<EglHeadlessHost> host;
    CallLog log;
    tPXConfigEntry size[1];
    std::string mode;
    asset_test::tTempData data;
    tPXAssetBlock block;
    std::string group;
    int w = 0, h = 0;
};

struct tProbe {
    int x, y;
    uint32_t colour;
};

TEST_F(Layer2D, ScreenRectangleAndSafeArea)
{
    // Aspect mode 1 keeps 6 % of the width at the sides, the other mode 10 %;
    // 5 % of the height at the top and bottom either way.
    struct Row {
        int32_t w, h, aspectMode;
        tPX2DRect screen, safe;
    } rows[] = {
        {640, 480, 0, {0, 0, 640, 480}, {32, 24, 608, 456}},
        {800, 600, 0, {-80, -60, 720, 540}, {-40, -30, 680, 510}},
        {640, 480, 1, {0, 0, 640, 480}, {19.2f, 24, 620.8f, 456}},
        {800, 600, 1, {-80, -60, 720, 540}, {-56, -30, 696, 510}},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(Open(r.w, r.h, true));
        PXSys_SetAspectMode(r.aspectMode);
        const tPX2DRect s = PX2D_GetScreenRect();
        tPX2DRect safe;
        PX2D_GetSafeArea(&safe);
        EXPECT_EQ(std::memcmp(&s, &r.screen, sizeof s), 0) << r.w << ": " << s.x0 << "," << s.y0 << "," << s.x1;
        EXPECT_FLOAT_EQ(safe.x0, r.safe.x0) << r.w << " mode " << r.aspectMode;
        EXPECT_FLOAT_EQ(safe.y0, r.safe.y0) << r.w << " mode " << r.aspectMode;
        EXPECT_FLOAT_EQ(safe.x1, r.safe.x1) << r.w << " mode " << r.aspectMode;
        EXPECT_FLOAT_EQ(safe.y1, r.safe.y1) << r.w << " mode " << r.aspectMode;
        TearDown();
    }
    PXSys_SetAspectMode(0);
}

// Sprites, lines, oriented and clipped bitmaps and clears, read back at
// 640 x 480 and at 800 x 600 (the screen centred on the virtual screen).
TEST_F(Layer2D, DrawsReadBackOnBothScreenSizes)
{
    for (const int32_t size : {640, 800}) {
        if (!Open(size, size * 3 / 4, false))
            GTEST_SKIP() << "no headless OpenGL 4.5 context";
        SCOPED_TRACE(size);
        // Quadrants: red, green / blue, white.
        // Left half red, right half green.
        const std::vector<tPXBitmap*> bitmaps =
            Load({{"quads", Argb(16, 16, [](int x, int y) {
                       return y < 8 ? (x < 8 ? kRed : kGreen) : (x < 8 ? kBlue : kWhite);
                   })},
                  {"halves", Argb(16, 16, [](int x, int) { return x < 8 ? kRed : kGreen; })}});
        tPXBitmap* quads = bitmaps[0];
        tPXBitmap* halves = bitmaps[1];
        ASSERT_TRUE(quads && halves);

        PX2D_DrawBitmap(quads, 10, 10, 1, kWhite);  // a sprite at its own size
        for (int o = 0; o < 4; ++o)                  // turned by o quarter turns
            PX2D_DrawBitmapRectOriented(quads, 40.0f + 40.0f * float(o), 10, 72.0f + 40.0f * float(o), 42, 1, kWhite, o);
        const tPX2DVertex flat[4] = {{200, 10, kGreen}, {230, 10, kGreen}, {200, 40, kGreen}, {230, 40, kGreen}};
        PX2D_DrawPolygon(flat, 4, 1);
        PX2D_DrawLine({10, 100, kRed}, {100, 100, kRed}, 1);
        PX2D_DrawThickLine({10, 120, kWhite}, {100, 120, kWhite}, kBlue, 6.0f);
        PX2D_DrawThickLine({10, 140, kWhite}, {100, 140, kWhite}, kGreen, 0.2f);  // taken as one unit
        // Clipped on the right at half its width: the left half stays red.
        const tPX2DRect clip{300, 0, 332, 480};
        PX2D_SetClipRect(&clip);
        PX2D_DrawBitmapRect(halves, 300, 10, 364, 42, 1, kWhite);
        PX2D_DrawBitmapRect(halves, 300, 60, 316, 76, 1, kWhite);  // inside: unchanged
        PX2D_SetClipRect(nullptr);
        const tPX2DRect cleared{400, 10, 420, 30};
        PX2D_ClearRect(cleared, kGreen, 1);

        const std::vector<uint32_t> p = Pixels();
        ASSERT_FALSE(p.empty());
        const tProbe probes[] = {
            {10, 10, kRed}, {25, 10, kGreen}, {10, 25, kBlue}, {25, 25, kWhite}, {26, 10, kBlack}, {10, 26, kBlack},
            {9, 10, kBlack},
            // orientation 0..3: the red corner goes clockwise round the rectangle
            {41, 11, kRed}, {70, 40, kWhite},
            {110, 11, kRed}, {110, 40, kGreen}, {81, 40, kWhite},
            {150, 40, kRed}, {121, 11, kWhite},
            {161, 40, kRed}, {161, 11, kGreen}, {190, 11, kWhite},
            {200, 10, kGreen}, {229, 39, kGreen}, {230, 20, kBlack},
            {50, 100, kRed}, {50, 99, kBlack}, {50, 101, kBlack},
            {50, 117, kBlue}, {50, 122, kBlue}, {50, 116, kBlack}, {50, 123, kBlack},
            {50, 140, kGreen}, {50, 139, kBlack}, {50, 141, kBlack},
            {301, 20, kRed}, {331, 20, kRed}, {332, 20, kBlack},
            {301, 65, kRed}, {315, 65, kGreen},
            {400, 10, kGreen}, {419, 29, kGreen}, {420, 29, kBlack},
        };
        for (const tProbe& q : probes)
            EXPECT_EQ(At(p, q.x, q.y), q.colour) << q.x << "," << q.y;
        TearDown();
    }
}

// The layer's shutdown frees the default materials it made (they hold the
// default texture and shaders of the screen's device); the next start makes
// them afresh.
TEST_F(Layer2D, ShutdownFreesTheDefaultMaterials)
{
    ASSERT_TRUE(Open(640, 480, true));
    const auto inPool = [](const char* path) { return asset_test::InPool(path, kPXMaterial_Code); };
    ASSERT_TRUE(inPool("//Orvane/2DTextured"));
    PX2D_Shutdown();
    EXPECT_FALSE(inPool("//Orvane/2DTextured"));
    EXPECT_FALSE(inPool("//Orvane/2DUntextured"));
    EXPECT_TRUE(PX2D_CreateMaterials());
    EXPECT_TRUE(inPool("//Orvane/2DTextured"));
}

TEST_F(Layer2D, OneBitmapDrawnAThousandTimesIsOneDrawCall)
{
    ASSERT_TRUE(Open(640, 480, true));
    const std::vector<tPXBitmap*> bitmaps =
        Load({{"a", Argb(4, 4, [](int, int) { return kRed; })}, {"b", Argb(4, 4, [](int, int) { return kGreen; })}});
    tPXBitmap* a = bitmaps[0];
    tPXBitmap* b = bitmaps[1];
    ASSERT_TRUE(a && b);
    log.Clear();
    for (int i = 0; i < 1000; ++i)
        PX2D_DrawBitmap(a, float(i % 600), 10, 1, kWhite);
    PX2D_Flush();
    EXPECT_EQ(Draws(), 1u);

    // The 1001st quad no longer fits the 96000 bytes: two calls.
    log.Clear();
    for (int i = 0; i < 1001; ++i)
        PX2D_DrawBitmap(a, 10, 10, 1, kWhite);
    PX2D_Flush();
    EXPECT_EQ(Draws(), 2u);

    // Two bitmaps in turn alternate batches; blend mode 0 draws nothing.
    log.Clear();
    for (int i = 0; i < 3; ++i) {
        PX2D_DrawBitmap(a, 10, 10, 1, kWhite);
        PX2D_DrawBitmap(b, 10, 10, 1, kWhite);
    }
    PX2D_Flush();
    EXPECT_EQ(Draws(), 6u);
    log.Clear();
    EXPECT_TRUE(PX2D_DrawBitmap(a, 10, 10, 0, kWhite));
    PX2D_Flush();
    EXPECT_EQ(Draws(), 0u);
}

// Text and menus send hundreds of small strips a frame: once the layer has
// drawn a strip of each kind, further strips claim nothing from the heap,
// and each still lands where it was drawn.
TEST_F(Layer2D, WarmStripsClaimNoHeapMemory)
{
    if (!Open(640, 480, false))
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    tPXBitmap* red = Load({{"red", Argb(4, 4, [](int, int) { return kRed; })}})[0];
    ASSERT_NE(red, nullptr);
    // Setting no claim break gives back the count of claims so far.
    auto claims = [] { return VRMem_GetHeap()->SetBreakOnClaim(0, 0x84008000u); };
    auto flat = [](float x, float y, uint32_t c) {
        const tPX2DVertex q[4] = {{x, y, c}, {x + 4, y, c}, {x, y + 4, c}, {x + 4, y + 4, c}};
        return PX2D_DrawPolygon(q, 4, 1);
    };
    ASSERT_TRUE(PX2D_DrawBitmap(red, 0, 0, 1, kWhite));
    PX2D_Flush();
    ASSERT_TRUE(flat(0, 0, kGreen));
    PX2D_Flush();
    PX2D_Clear(kBlack, 0);

    uint32_t before = claims();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(PX2D_DrawBitmap(red, float(8 * i % 400), 100, 1, kWhite));
    EXPECT_EQ(claims(), before) << "textured strips";
    PX2D_Flush();
    before = claims();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(flat(float(8 * i % 400), 200, kGreen));
    EXPECT_EQ(claims(), before) << "flat strips";

    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    const tProbe probes[] = {{1, 101, kRed}, {393, 103, kRed}, {5, 101, kBlack},
                             {1, 201, kGreen}, {393, 203, kGreen}, {5, 201, kBlack}};
    for (const tProbe& q : probes)
        EXPECT_EQ(At(p, q.x, q.y), q.colour) << q.x << "," << q.y;
}

// A lit 2D material (its effect reads normals) drawn under a 2D transform
// takes the frame's lights; without a transform, or unlit, no light is set.
TEST_F(Layer2D, LitMaterialsUnderATransformGetTheFramesLights)
{
    ASSERT_TRUE(Open(640, 480, true));
    PXLight_Startup();
    PXLight_ClearActive();
    auto* sun = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
    ASSERT_NE(sun, nullptr);
    sun->SetType(PXLIGHT_DIRECTIONAL);
    sun->SetDiffuse(0.25f, 0.5f, 0.75f);
    static const int32_t kLit[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_NORMXYZ, PXMATERIAL_DATA_RGBA,
                                   kPXMaterial_StreamEnd};
    tPXMaterial* lit = PXMaterial_Get("lit2d");
    ASSERT_NE(lit, nullptr);
    tPXMaterial::BeginCreate(lit, 1);
    tPXMaterial::AddCreateEffect("//Orvane/Untextured", 0, nullptr, kLit, nullptr);
    ASSERT_TRUE(tPXMaterial::EndCreate(lit));
    D3DXMATRIX identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
    const tPX2DVertex quad[4] = {{0, 0, kRed}, {10, 0, kRed}, {0, 10, kRed}, {10, 10, kRed}};
    const struct {
        bool lit, transform;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lit << c.transform);
        sun->AddActive();
        PX2D_SetUntexturedMaterial(c.lit ? lit : nullptr);
        PX2D_SetTransform(c.transform ? &identity : nullptr);
        log.Clear();
        EXPECT_TRUE(PX2D_DrawPolygon(quad, 4, 1));
        PX2D_Flush();
        PX2D_SetTransform(nullptr);
        PXLight_ClearActive();
        const std::vector<std::string> calls = log.Only({"SetLight", "DrawIndexedPrimitive"});
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front() == "SetLight(0, 3)", c.lit && c.transform) << calls.front();
        if (c.lit && c.transform) {
            const plat::d3d::Light& record = MSLight_GetDeviceLights()[0];
            EXPECT_FLOAT_EQ(record.Diffuse.r, 0.25f);
            EXPECT_FLOAT_EQ(record.Diffuse.b, 0.75f);
        }
    }
    PX2D_SetUntexturedMaterial(nullptr);
    sun->Release();
}

// The depth flag on flat records draws them where they are, at z = 0; the
// records that carry z have their own entry points, which read it.
TEST_F(Layer2D, DepthFlagKeepsEachRecordTypesLayout)
{
    if (!Open(640, 480, false))
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    tPXBitmap* halves = Load({{"halves", Argb(16, 16, [](int x, int) { return x < 8 ? kRed : kGreen; })}})[0];
    ASSERT_NE(halves, nullptr);
    const uint32_t depth = 1 | 0x10000000u;
    const tPX2DVertex flat[4] = {{20, 20, kGreen}, {50, 20, kGreen}, {20, 50, kGreen}, {50, 50, kGreen}};
    EXPECT_TRUE(PX2D_DrawPolygon(flat, 4, depth));
    EXPECT_TRUE(PX2D_DrawBitmapRect(halves, 60, 20, 92, 52, depth, kWhite));
    const tPX2DVertex3D deep[4] = {{100, 20, 0, kBlue}, {130, 20, 0, kBlue}, {100, 50, 0, kBlue}, {130, 50, 0, kBlue}};
    EXPECT_TRUE(PX2D_DrawPolygon(deep, 4, 1));
    const tPX2DTexVertex3D deepTex[4] = {{140, 20, 0, kWhite, 0, 0},
                                         {172, 20, 0, kWhite, 0.5f, 0},
                                         {140, 52, 0, kWhite, 0, 1},
                                         {172, 52, 0, kWhite, 0.5f, 1}};
    EXPECT_TRUE(PX2D_DrawTexturedPolygon(halves, deepTex, 4, 1));
    // z is read: in front of the near plane a strip is gone, inside the depth range it is drawn.
    for (const float z : {0.5f, -0.5f}) {
        const float x = z > 0.0f ? 180.0f : 220.0f;
        const tPX2DVertex3D q[4] = {{x, 20, z, kBlue}, {x + 30, 20, z, kBlue}, {x, 50, z, kBlue}, {x + 30, 50, z, kBlue}};
        EXPECT_TRUE(PX2D_DrawPolygon(q, 4, 1));
    }
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    const tProbe probes[] = {
        {21, 21, kGreen}, {49, 49, kGreen}, {51, 30, kBlack}, {30, 51, kBlack},
        {61, 21, kRed}, {91, 51, kGreen}, {93, 30, kBlack},
        {101, 21, kBlue}, {129, 49, kBlue}, {131, 30, kBlack},
        {141, 21, kRed}, {171, 51, kRed}, {173, 30, kBlack},
        {190, 30, kBlack}, {230, 30, kBlue},
    };
    for (const tProbe& q : probes)
        EXPECT_EQ(At(p, q.x, q.y), q.colour) << q.x << "," << q.y;
}

// A bitmap's per-draw hooks run after its four-vertex strips drawn with
// clipping off: here one draws a copy of the quad 40 units to the right.
TEST_F(Layer2D, BitmapDrawHooksRunAfterUnclippedQuads)
{
    if (!Open(640, 480, false))
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    tPXBitmap* red = Load({{"red", Argb(4, 4, [](int, int) { return kRed; })}})[0];
    ASSERT_NE(red, nullptr);
    struct tSeen {
        int calls = 0;
        int32_t count = 0;
    } seen;
    const tPXBitmapDrawHook shadow = [](int32_t count, const tPX2DTexVertex* v, void* data) {
        auto* s = static_cast<tSeen*>(data);
        ++s->calls;
        s->count = count;
        tPX2DVertex q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = {v[i].x + 40.0f, v[i].y, kGreen};
        PX2D_DrawPolygon(q, 4, 1);
    };
    ASSERT_TRUE(red->AddDrawHook(shadow, &seen));
    EXPECT_EQ(red->CountDrawHooks(), 1);

    PX2D_DrawBitmapRect(red, 10, 10, 30, 30, 1, kWhite);  // hooked: a green copy at 50
    const tPX2DRect clip{0, 0, 640, 480};
    PX2D_SetClipRect(&clip);
    PX2D_DrawBitmapRect(red, 10, 40, 30, 60, 1, kWhite);  // clipping on: no copy
    PX2D_SetClipRect(nullptr);
    const tPX2DTexVertex six[6] = {{10, 70, kWhite, 0, 0}, {30, 70, kWhite, 1, 0}, {10, 80, kWhite, 0, 0.5f},
                                   {30, 80, kWhite, 1, 0.5f}, {10, 90, kWhite, 0, 1}, {30, 90, kWhite, 1, 1}};
    PX2D_DrawTexturedPolygon(red, six, 6, 1);  // not a quad: no copy
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.count, 4);

    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    const tProbe probes[] = {
        {11, 11, kRed}, {51, 11, kGreen}, {69, 29, kGreen}, {71, 20, kBlack},
        {11, 41, kRed}, {51, 41, kBlack}, {11, 71, kRed}, {51, 71, kBlack},
    };
    for (const tProbe& q : probes)
        EXPECT_EQ(At(p, q.x, q.y), q.colour) << q.x << "," << q.y;

    // Removed, it runs no more; a full list takes no further hook.
    EXPECT_TRUE(red->RemoveDrawHook(shadow, &seen));
    EXPECT_FALSE(red->RemoveDrawHook(shadow, &seen));
    PX2D_DrawBitmapRect(red, 10, 10, 30, 30, 1, kWhite);
    EXPECT_EQ(seen.calls, 1);
    for (int i = 0; i < tPXBitmap::kMaxDrawHooks; ++i)
        EXPECT_TRUE(red->AddDrawHook(shadow, &seen));
    EXPECT_FALSE(red->AddDrawHook(shadow, &seen));
    for (int i = 0; i < tPXBitmap::kMaxDrawHooks; ++i)
        EXPECT_TRUE(red->RemoveDrawHook(shadow, &seen));
}

// Runs of quads (text glyphs, block-font cells) go in under one lock but
// must draw exactly what one call a quad draws: runs of different bitmaps,
// blend modes and flat quads interleaved, overlapping and half transparent
// so that order shows, one run longer than the buffers hold and one under a
// clip rectangle. Same pixels everywhere, and as many draw calls.
TEST_F(Layer2D, QuadRunsDrawWhatOneCallAQuadDraws)
{
    struct tRun {
        int bitmap;  // -1 flat
        uint32_t flags;
        bool clip;
        std::vector<tPX2DTexVertex> v;
    };
    auto quad = [](std::vector<tPX2DTexVertex>& v, float x, float y, float size, uint32_t c) {
        v.push_back({x, y, c, 0, 0});
        v.push_back({x + size, y, c, 1, 0});
        v.push_back({x, y + size, c, 0, 1});
        v.push_back({x + size, y + size, c, 1, 1});
    };
    std::vector<tRun> runs;
    for (int r = 0; r < 6; ++r) {
        tRun run{r % 3 == 2 ? -1 : r % 2, uint32_t(r == 3 ? 4 : r == 4 ? 1 : 3), r >= 4, {}};
        for (int q = 0; q < 5; ++q)
            quad(run.v, 10.0f + 14.0f * float(q) + 6.0f * float(r), 10.0f + 5.0f * float(r), 20.0f,
                 (0x60u + 0x20u * uint32_t(q)) << 24 | (0x00FF4000u >> r));
        runs.push_back(std::move(run));
    }
    tRun longRun{-1, 3, false, {}};  // 1600 flat quads: past the 1500 the buffers hold
    for (int i = 0; i < 1600; ++i)
        quad(longRun.v, 8.0f * float(i % 64), 120.0f + 8.0f * float(i / 64), 12.0f,
             0x80000000u | (uint32_t(i) * 0x1F3D5Bu & 0x00FFFFFFu));
    runs.push_back(std::move(longRun));

    auto draw = [&](const std::vector<tPXBitmap*>& bitmaps, bool asRuns) {
        const tPX2DRect clip{20, 0, 80, 40};
        for (const tRun& run : runs) {
            PX2D_SetClipRect(run.clip ? &clip : nullptr);
            const int32_t quads = int32_t(run.v.size() / 4);
            std::vector<tPX2DVertex> flat;
            for (const tPX2DTexVertex& t : run.v)
                flat.push_back({t.x, t.y, t.colour});
            tPXBitmap* bitmap = run.bitmap < 0 ? nullptr : bitmaps[size_t(run.bitmap)];
            if (asRuns) {
                EXPECT_TRUE(bitmap ? PX2D_DrawTexturedQuads(bitmap, run.v.data(), quads, run.flags)
                                   : PX2D_DrawQuads(flat.data(), quads, run.flags));
                continue;
            }
            for (int32_t q = 0; q < quads; ++q)
                EXPECT_TRUE(bitmap ? PX2D_DrawTexturedPolygon(bitmap, &run.v[size_t(q) * 4], 4, run.flags)
                                   : PX2D_DrawPolygon(&flat[size_t(q) * 4], 4, run.flags));
        }
        PX2D_SetClipRect(nullptr);
    };
    auto load = [&] {
        return Load({{"halves", Argb(8, 8, [](int x, int) { return x < 4 ? kRed : kGreen; })},
                     {"blue", Argb(8, 8, [](int, int) { return kBlue; })}});
    };

    // Each way from a fresh layer, so that the long run crosses the end of
    // the buffers at the same quad.
    auto frame = [&](bool asRuns, bool recording, size_t* draws) {
        std::vector<uint32_t> pixels;
        if (!Open(640, 480, recording))
            return pixels;
        const std::vector<tPXBitmap*> bitmaps = load();
        EXPECT_TRUE(bitmaps[0] && bitmaps[1]);
        const uint32_t strips = PX2D_GetStripCount();
        log.Clear();
        draw(bitmaps, asRuns);
        EXPECT_EQ(PX2D_GetStripCount() - strips, 20u) << "every textured quad counts as a strip";
        pixels = recording ? (PX2D_Flush(), std::vector<uint32_t>{}) : Pixels();
        *draws = Draws();
        TearDown();
        return pixels;
    };
    size_t draws[2] = {};
    const std::vector<uint32_t> single = frame(false, false, &draws[0]);
    if (single.empty())
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    const std::vector<uint32_t> batched = frame(true, false, &draws[1]);
    ASSERT_EQ(single.size(), batched.size());
    ASSERT_NE(At(single, 21, 21), kBlack);
    ASSERT_NE(At(single, 390, 290), kBlack);
    size_t differ = 0;
    for (size_t i = 0; i < single.size(); ++i)
        differ += single[i] != batched[i];
    EXPECT_EQ(differ, 0u);

    frame(false, true, &draws[0]);
    frame(true, true, &draws[1]);
    EXPECT_EQ(draws[1], draws[0]);
    EXPECT_EQ(draws[0], 7u) << "six runs of their own states, the long one across the buffers' end";
}

TEST_F(Layer2D, BadStripsAndZeroViewportsDrawNothing)
{
    ASSERT_TRUE(Open(640, 480, true));
    log.Clear();
    std::vector<tPX2DVertex> strip(5000);
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i] = {float(i % 2) * 10, float(i / 2), kRed};
    EXPECT_FALSE(PX2D_DrawPolygon(strip.data(), int32_t(strip.size()), 1)) << "past the vertex buffer";
    const tPX2DRect clip{0, 0, 5, 5};
    PX2D_SetClipRect(&clip);
    EXPECT_FALSE(PX2D_DrawPolygon(strip.data(), 300, 1)) << "past the clipped copy";
    PX2D_SetClipRect(nullptr);
    EXPECT_FALSE(PX2D_DrawPolygon(strip.data(), 2, 1));
    EXPECT_FALSE(PX2D_DrawPolygon(static_cast<const tPX2DVertex*>(nullptr), 4, 1));
    PX2D_Flush();
    EXPECT_EQ(Draws(), 0u);

    // Untextured 16-byte vertices: 6000 fit the vertex buffer, but their
    // indices would pass the index buffer's end.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(PX2D_DrawPolygon(strip.data(), 1000, 1));
    PX2D_Flush();
    EXPECT_EQ(Draws(), 2u);

    log.Clear();
    const tPX2DRect none{100, 100, 100, 200};
    PX2D_SetViewport(&none);
    EXPECT_TRUE(PX2D_DrawPolygon(strip.data(), 4, 1));
    PX2D_Flush();
    EXPECT_EQ(Draws(), 0u);
    PX2D_SetViewport(nullptr);
}

}  // namespace

TEST_F(Layer2D, DebugBoxDrawsItsTwelveEdgesThroughTheCamera)
{
    if (!Open(640, 480, false))
        GTEST_SKIP() << "no headless OpenGL 4.5 context";
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.position.Set(300, -1000, 200);
    camera.target.Set(0, 0, 0);
    camera.aspect = 640.0f / 480.0f;
    PXScreen_SetCamera(nullptr, &camera);
    tPXBox box;
    box.min.Set(-100, -100, -100);
    box.max.Set(100, 100, 100);
    msmatrix lift;
    PXMatrix_Translation(&lift, 0, 0, 50);
    PXDebug_DrawBox(box, lift, kGreen);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    auto project = [](const pvector& w) {
        pvector s;
        float inv = 0.0f;
        PXScreen_WorldToScreen(&w, &s, &inv);
        return s;
    };
    pvector corners[8];
    PXDebug_BoxCorners(box, lift, corners);
    // A point a third of the way along every edge is drawn (a pixel of slack either way) ...
    for (const auto& e : PXDebug_BoxEdges) {
        const pvector a = project(corners[e[0]]), b = project(corners[e[1]]);
        const float x = a.x + (b.x - a.x) / 3.0f, y = a.y + (b.y - a.y) / 3.0f;
        bool lit = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                lit = lit || At(p, int(x) + dx, int(y) + dy) == kGreen;
        EXPECT_TRUE(lit) << "edge " << int(e[0]) << "-" << int(e[1]) << " at " << x << "," << y;
    }
    // ... and the middle of the front face is not.
    const pvector mid = project(pvector(0, -100, 50));
    EXPECT_EQ(At(p, int(mid.x), int(mid.y)), kBlack);
}
