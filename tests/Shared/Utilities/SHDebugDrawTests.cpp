// The overlay pen: its frame (origin, flip), colour and intensity, the line
// blend mode by alpha, and on the headless GL device the value bar's box,
// bar and ticks and 3D lines through the current camera.

#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "Shared/Utilities/SHDebugDraw.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(SHDebugDrawPen, ColourIntensityAndLineModeByAlpha)
{
    SHDebugDraw_ResetState(0);
    struct tCase {
        uint8_t alpha;
        uint32_t mode;
    };
    for (const tCase& c : {tCase{255, 1}, tCase{251, 1}, tCase{250, 3}, tCase{0, 3}}) {
        SHDebugDraw_SetColour(10, 20, 30, c.alpha);
        EXPECT_EQ(SHDebugDraw_GetState().lineMode, c.mode) << int(c.alpha);
        EXPECT_EQ(SHDebugDraw_GetState().colour, uint32_t(c.alpha) << 24 | 0x0A141Eu);
    }
    SHDebugDraw_SetColourRaw(0xFBFFFFFFu);
    EXPECT_EQ(SHDebugDraw_GetState().lineMode, 1u);
    SHDebugDraw_SetColourRaw(0xFAFFFFFFu);
    EXPECT_EQ(SHDebugDraw_GetState().lineMode, 3u);

    SHDebugDraw_SetColour(255, 255, 255, 255);
    SHDebugDraw_SetIntensity(0.5f);
    EXPECT_EQ(SHDebugDraw_GetState().colour, 0x7F7F7F7Fu);
    EXPECT_EQ(SHDebugDraw_GetState().lineMode, 3u);
    // The reset brings the intensity back and recomputes the colour.
    SHDebugDraw_ResetState(0);
    EXPECT_EQ(SHDebugDraw_GetState().colour, 0xFFFFFFFFu);
}

TEST(SHDebugDrawPen, FrameMapsPenPointsToTheVirtualScreen)
{
    struct tCase {
        int32_t flip;
        float originX, originY, offsetX, offsetY, scaleX, scaleY, x, y;
        float expectX, expectY;
    };
    const tCase cases[] = {
        {1, 0, 100, 0, 0, 1, 1, 0, 0, 0, 380},       // flip: y up from 480 - 100
        {1, 0, 100, 0, 0, 1, 1, 5, 30, 5, 350},
        {0, 0, 100, 0, 0, 1, 1, 0, 0, 0, 100},
        {0, 50, 60, 10, 20, 2, 3, 15, 5, 60, 135},    // (15-10)*2+50, (5+20)*3+60
        {1, 50, 60, 10, 20, 2, 3, 15, 25, 60, 405},   // 420 - 3*(25-20)
    };
    for (const tCase& c : cases) {
        SHDebugDraw_ResetState(c.flip);
        SHDebugDraw_SetOrigin(c.originX, c.originY, false);
        SHDebugDraw_SetOffset(c.offsetX, c.offsetY);
        SHDebugDraw_SetScale(c.scaleX, c.scaleY);
        SHDebugDraw_MoveTo(c.x, c.y);
        EXPECT_FLOAT_EQ(SHDebugDraw_GetState().current.x, c.expectX) << c.x << "," << c.y << " flip " << c.flip;
        EXPECT_FLOAT_EQ(SHDebugDraw_GetState().current.y, c.expectY) << c.x << "," << c.y << " flip " << c.flip;
    }
    // Only a save updates the saved copy; the reset keeps it.
    SHDebugDraw_SetOrigin(7, 8, true);
    SHDebugDraw_SetOrigin(1, 2, false);
    SHDebugDraw_ResetState(0);
    EXPECT_EQ(SHDebugDraw_GetState().savedOriginX, 7.0f);
    EXPECT_EQ(SHDebugDraw_GetState().savedOriginY, 8.0f);
    EXPECT_EQ(SHDebugDraw_GetState().originX, 0.0f);
}

class SHDebugDrawGL : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        const tPX2DRect all{0, 0, 640, 480};
        PX2D_ClearRect(all, 0xFF000000u, 1);
        PXScreen_ResetCamera(&camera);
        camera.aspect = 640.0f / 480.0f;
        camera.nearPlane = 0.5f;
        PXScreen_SetCamera(nullptr, &camera);
    }
    std::vector<uint32_t> Pixels()
    {
        PX2D_Flush();
        return bitmap_test::BackBuffer(640, 480);
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 640 + size_t(x)] & 0xFFFFFFu; }
    // Each channel within 3 of the expected colour.
    static bool Near(uint32_t a, uint32_t b)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3)
                return false;
        return true;
    }
    pxcamera camera;
};

TEST_F(SHDebugDrawGL, ValueBarDrawsItsBoxBarAndTicks)
{
    // low -0.5, high 1.5: 200 units a unit, zero at x 300, the box from 200 to 600.
    SHDebugDraw_ValueBar(300, 200, -0.5f, 1.5f, 1.0f);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    // Grey at half alpha over black; the bar and ticks at three quarters over it.
    const uint32_t grey = 0x404040u, bar = 0x4040CFu, yellow = 0xCFCF10u, red = 0xCF1010u, edge = 0x101010u;
    struct tProbe {
        int x, y;
        uint32_t colour;
    };
    const tProbe probes[] = {
        {250, 203, grey}, {590, 217, grey}, {350, 210, bar},  {450, 206, bar}, {250, 210, grey},
        {550, 210, grey}, {599, 203, 0xC3C304u}, {299, 203, yellow}, {499, 203, red}, {400, 200, edge},
        // A vertical one-unit line at x covers the pixel column x - 1 (the
        // high tick at 600 lies on the outline's right edge); the
        // low tick at 200 lies just left of the box, over black.
        {199, 210, 0xBFBF00u}, {198, 210, 0}, {400, 199, 0}, {400, 222, 0}, {602, 210, 0},
    };
    for (const tProbe& q : probes)
        EXPECT_TRUE(Near(At(p, q.x, q.y), q.colour)) << q.x << "," << q.y << ": " << std::hex << At(p, q.x, q.y);
}

TEST_F(SHDebugDrawGL, AValueBarWithoutARangeDrawsNothing)
{
    SHDebugDraw_ValueBar(300, 200, 1.0f, 1.0f, 0.5f);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    int lit = 0;
    for (uint32_t c : p)
        lit += (c & 0xFFFFFFu) != 0;
    EXPECT_EQ(lit, 0);
}

TEST_F(SHDebugDrawGL, ALineWithAnEndBehindTheCameraDrawsNothing)
{
    SHDebugDraw_ResetState(0);
    SHDebugDraw_SetColour(255, 255, 255, 255);
    // Ahead of the camera: a line that shows, so the probe below can see one.
    SHDebugDraw_Line3D(pvector(-100, 1000, 0), pvector(100, 1000, 0));
    std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    int lit = 0;
    for (uint32_t c : p)
        lit += (c & 0xFFFFFFu) != 0;
    EXPECT_GT(lit, 10);

    const tPX2DRect all{0, 0, 640, 480};
    PX2D_ClearRect(all, 0xFF000000u, 1);
    const pvector strip[3] = {pvector(-100, 1000, 50), pvector(100, -500, 50), pvector(100, 1000, -50)};
    SHDebugDraw_Lines3D(strip, 3, true);
    SHDebugDraw_Line3D(pvector(0, 1000, 0), pvector(0, -1000, 0));
    p = Pixels();
    lit = 0;
    for (uint32_t c : p)
        lit += (c & 0xFFFFFFu) != 0;
    EXPECT_EQ(lit, 0);
}

TEST_F(SHDebugDrawGL, TheFirstLineAfterAResetStartsWhereThePenLastMoved)
{
    SHDebugDraw_ResetState(0);
    SHDebugDraw_SetColour(0, 255, 0, 255);
    SHDebugDraw_MoveTo(100, 100);
    SHDebugDraw_ResetState(0);
    SHDebugDraw_SetOrigin(0, 200, false);
    SHDebugDraw_LineTo(300, 0);  // to (300, 200), from (100, 100)
    EXPECT_EQ(SHDebugDraw_GetState().previous.x, 100.0f);
    EXPECT_EQ(SHDebugDraw_GetState().previous.y, 100.0f);
    const std::vector<uint32_t> p = Pixels();
    ASSERT_FALSE(p.empty());
    // The line passes (200, 150).
    bool found = false;
    for (int y = 148; y <= 152; ++y)
        found = found || At(p, 200, y) == 0x00FF00u;
    EXPECT_TRUE(found);
}

}  // namespace
