// The current camera's view on the headless GL device: a quad drawn straight
// to the device lands where the followed entity looks.
#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "PXLib/PXScreen/HeadlessGLScreen.h"
#include "PXLib/PXScreen/FlatColourStates.h"

#include "PX2D.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9BaseDevice.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace plat::d3d;

namespace {

class CGComponentCameraGL : public cgtest::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        PXThread_RecordMainThread();
        std::string error;
        screen = std::make_unique<tHeadlessGLScreen>();
        if (!screen->Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        ASSERT_TRUE(screen->made);
    }
    void TearDown() override
    {
        FrameworkTest::TearDown();
        screen.reset();
    }

    // The bounds (x0, y0, x1, y1, inclusive) of the lit pixels of the back
    // buffer; x1 < 0 when nothing is lit.
    std::vector<int> LitBounds()
    {
        Device* d = PXScreen_GetDevice();
        Surface* back = nullptr;
        Surface* copy = nullptr;
        std::vector<int> bounds{1 << 20, 1 << 20, -1, -1};
        if (d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK)
            return bounds;
        SurfaceDesc desc{};
        back->GetDesc(&desc);
        width = int(desc.Width);
        height = int(desc.Height);
        if (d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
                D3D_OK &&
            d->GetRenderTargetData(back, copy) == D3D_OK) {
            LockedRect locked{};
            if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const uint32_t pixel = *reinterpret_cast<const uint32_t*>(
                            static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4);
                        if ((pixel & 0xFFFFFF) == 0)
                            continue;
                        bounds = {std::min(bounds[0], x), std::min(bounds[1], y), std::max(bounds[2], x),
                                  std::max(bounds[3], y)};
                    }
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        back->Release();
        return bounds;
    }

    std::unique_ptr<tHeadlessGLScreen> screen;
    int width = 0, height = 0;
};

TEST_F(CGComponentCameraGL, TheQuadLandsWhereTheEntityLooks)
{
    auto* eye = new tCGEntity(tCGHash("EYE"));
    auto* place = eye->GetOrCreateComponent<tCGComponentPosition>();
    auto* camera = eye->GetOrCreateComponent<tCGComponentCamera>();
    tCGComponentCamera::SetCurrentCamera(camera);

    struct V {
        float x, y, z;
        uint32_t colour;
    };
    // A square on the world's +x side, in the plane z = 0.
    const V quad[4] = {{10, -5, 0, 0xFFFFFFFFu}, {25, -5, 0, 0xFFFFFFFFu}, {10, 5, 0, 0xFFFFFFFFu},
                       {25, 5, 0, 0xFFFFFFFFu}};
    struct Case {
        float sine, cosine;  // the entity's turn about z
        const char* where;   // which side of the screen centre the square shows on
    };
    // Looking down from z = 100: x right and y up; turned 90 degrees -x is
    // up, so +x shows below; turned 180 degrees +x shows on the left.
    const Case cases[] = {{0, 1, "right"}, {1, 0, "below"}, {0, -1, "left"}};
    for (const Case& c : cases) {
        place->SetWorldTransform(
            msmatrix{{{c.cosine, c.sine, 0, 0}, {-c.sine, c.cosine, 0, 0}, {0, 0, 1, 0}, {0, 0, 100, 1}}});
        ASSERT_NE(tCGComponentCamera::ApplyCurrentCamera(nullptr), nullptr);

        Device* d = PXScreen_GetDevice();
        const Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        d->BeginScene();
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->SetTransform(D3DTS_WORLD, &identity);
        screen_test::UseFlatColourStates(d);
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
        d->EndScene();

        // Where the screen's camera puts the corners, in pixels.
        const tPX2DRect rect = PX2D_GetScreenRect();
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const V& v : quad) {
            pvector p(v.x, v.y, v.z), out;
            PXScreen_WorldToScreen(&p, &out, nullptr);
            x0 = std::min(x0, out.x - rect.x0);
            x1 = std::max(x1, out.x - rect.x0);
            y0 = std::min(y0, out.y - rect.y0);
            y1 = std::max(y1, out.y - rect.y0);
        }
        const std::vector<int> lit = LitBounds();
        ASSERT_GE(lit[2], 0) << c.where << ": nothing drawn";
        EXPECT_NEAR(lit[0], x0, 1.0f) << c.where;
        EXPECT_NEAR(lit[2] + 1, x1, 1.0f) << c.where;
        EXPECT_NEAR(lit[1], y0, 1.0f) << c.where;
        EXPECT_NEAR(lit[3] + 1, y1, 1.0f) << c.where;

        const std::string where = c.where;
        const int cx = width / 2, cy = height / 2;
        bool onItsSide = false;
        if (where == "right")
            onItsSide = lit[0] >= cx && lit[1] < cy && lit[3] >= cy;
        else if (where == "left")
            onItsSide = lit[2] < cx && lit[1] < cy && lit[3] >= cy;
        else
            onItsSide = lit[1] >= cy && lit[0] < cx && lit[2] >= cx;
        EXPECT_TRUE(onItsSide) << where << ": " << lit[0] << "," << lit[1] << " to " << lit[2] << "," << lit[3];
    }
}

}  // namespace
