// A process-API render item on the headless GL device: the object it draws
// lands where SH_WorldToScreen puts it, whatever the screen's size.
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXScreen/FlatColourStates.h"

#include "Shared/Components/SHComponentRender.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXScreen.h"
#include "PXWorldProcessAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace plat::d3d;

// Packed as alpha, red, green, blue. The test finds the square by searching the back buffer for
// this colour, so it must differ from the black the screen is cleared to.
constexpr uint32_t kColour = 0xFF20C040u;

// A 10 x 10 square in the xz plane around its world matrix's place.
class tWorldSquare : public tPXWorldProcessAPI {
public:
    int32_t GetMatrixCount() override { return 1; }
    msmatrix* GetMatrices() override { return &world; }
    bool GetFlag() override { return false; }
    int32_t Cull(int32_t, const pxcamera*) override { return 8; }
    int32_t Render(const pxcamera*, int32_t) override
    {
        Device* d = PXScreen_GetDevice();
        screen_test::UseFlatColourStates(d);
        Matrix m;
        // Copies as many bytes as the device matrix holds, which relies on both matrix types
        // having the same element layout.
        std::memcpy(m.m, world.m, sizeof m.m);
        d->SetTransform(D3DTS_WORLD, &m);
        struct tVertex {
            float x, y, z;
            uint32_t colour;
        } const quad[4] = {{-5, 0, -5, kColour}, {5, 0, -5, kColour}, {-5, 0, 5, kColour}, {5, 0, 5, kColour}};
        // Four corners in strip order make the two triangles. The vertices may live on the stack
        // because DrawPrimitiveUP has finished with them when it returns.
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(tVertex));
        return 0;
    }

    msmatrix world = *PXMatrix_GetIdentity();
};

// Starts inside out, so the first matching pixel sets all four edges. x1 stays at -1 if none
// matches. x1 and y1 lie one past the last pixel.
struct tBox {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
};

class ProcessItemGL : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override
    {
        std::string error;
        host = EglHeadlessHost::Create(&error);
        // The skip ends SetUp here, but TearDown still runs, hence its own check of host.
        if (!host)
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        PXThread_RecordMainThread();
        System* system = CreateGLSystem(host.get());
        ASSERT_NE(system, nullptr);
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        // The configuration keeps the table and its text: both outlive the test.
        static char mode[64];
        // For 320 x 240 the text begins "W320 H240". The buffer is static and rewritten for each
        // parameter.
        std::snprintf(mode, sizeof mode, "W%d H%d F50 A0 Z32 D32 R32", GetParam().first, GetParam().second);
        static tPXConfigEntry table[1];
        table[0] = {"defaultmode", reinterpret_cast<const uint8_t*>(mode), int32_t(std::strlen(mode) + 1)};
        PXConfig_SetTable(table, 1);
        ASSERT_TRUE(PXScreen_Create(0));
        PXBitmap_Startup();
        bitmap_test::UseDataShaders();
        ASSERT_TRUE(PX2D_CreateMaterials());
    }
    void TearDown() override
    {
        if (host)
            bitmap_test::CloseHeadlessScreen();
    }

    // The GL system was created on a raw pointer to this host, so it has to last until TearDown
    // has closed the screen.
    std::unique_ptr<EglHeadlessHost> host;
};

TEST_P(ProcessItemGL, DrawsItsObjectWhereTheCameraProjectsIt)
{
    const int w = GetParam().first, h = GetParam().second;
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    // Looking along +y with z up, the camera faces the xz plane squarely, so the square projects
    // to an upright rectangle that a pixel box can describe.
    camera.position = pvector(0.0f, -100.0f, 0.0f);
    camera.target = pvector(0.0f, 0.0f, 0.0f);
    camera.up = pvector(0.0f, 0.0f, 1.0f);
    camera.nearPlane = 1.0f;
    camera.aspect = float(w) / float(h);
    PXScreen_SetCamera(nullptr, &camera);

    tWorldSquare square;
    tSHRenderItemProcessAPI item(&square, 0x1);
    tCGRenderItem* items[] = {&item};
    for (const pvector& place : {pvector(0, 0, 0), pvector(20, 0, 10), pvector(-30, 0, -15)}) {
        SCOPED_TRACE(place.x);
        // Row 3 of the matrix holds the translation. The item is built once, and moving the square
        // here is enough for the next batch to draw it elsewhere.
        square.world.m[3][0] = place.x;
        square.world.m[3][1] = place.y;
        square.world.m[3][2] = place.z;
        // Without a clear on each pass, the square from the previous place would widen the box
        // found below.
        PX2D_Clear(0xFF000000u, 1);
        tSHRenderItemProcessAPI::RenderBatch(items, 1);
        // Has to come before the back buffer is read, so that nothing drawn is still waiting.
        PX2D_Flush();

        const tPX2DRect screen = PX2D_GetScreenRect();
        // Taking the extremes of all four projected corners avoids assuming which corner ends up
        // top left, as z and screen y may run in opposite directions.
        float ex0 = 1e9f, ex1 = -1e9f, ey0 = 1e9f, ey1 = -1e9f;
        for (float dx : {-5.0f, 5.0f})
            for (float dz : {-5.0f, 5.0f}) {
                float x = 0.0f, y = 0.0f;
                SH_WorldToScreen(pvector(place.x + dx, place.y, place.z + dz), &x, &y, nullptr);
                // Subtracting the screen rectangle's origin turns the projected point into an
                // offset from the top left pixel, the same base as the box.
                ex0 = std::min(ex0, x - screen.x0);
                ex1 = std::max(ex1, x - screen.x0);
                ey0 = std::min(ey0, y - screen.y0);
                ey1 = std::max(ey1, y - screen.y0);
            }

        const std::vector<uint32_t> pixels = bitmap_test::BackBuffer(w, h);
        ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
        tBox box;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu) == (kColour & 0xFFFFFFu)) {
                    box.x0 = std::min(box.x0, x);
                    box.y0 = std::min(box.y0, y);
                    // The + 1 makes this an edge instead of a column: columns 10 to 19 give 10 and
                    // 20, comparable with the projected edges.
                    box.x1 = std::max(box.x1, x + 1);
                    box.y1 = std::max(box.y1, y + 1);
                }
        ASSERT_GE(box.x1, 0) << "nothing drawn";
        // One pixel of slack covers rasterisation, which fills a pixel by its centre: an edge at
        // 10.6 first fills column 11.
        EXPECT_NEAR(box.x0, ex0, 1.0f);
        EXPECT_NEAR(box.x1, ex1, 1.0f);
        EXPECT_NEAR(box.y0, ey0, 1.0f);
        EXPECT_NEAR(box.y1, ey1, 1.0f);
    }
}

// Both sizes are 4:3, so the view is the same and only the scale changes, by 2.5; a result tied to
// one fixed size would fail in the other.
INSTANTIATE_TEST_SUITE_P(ScreenSizes, ProcessItemGL,
                         ::testing::Values(std::make_pair(320, 240), std::make_pair(800, 600)));

}  // namespace
