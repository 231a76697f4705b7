// The shared layer's frame: render passes registered at start-up, the
// per-frame transforms, and an entity's render item drawn by SH_RenderFrame
// on the headless GL device, read back from the 640 x 480 back buffer.
#include "CoreGame/CoreGameTestUtil.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXScreen/FlatColourStates.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/SHMain.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using namespace plat::d3d;

TEST(SHStartup, RegistersTheSixPassesInTheirOrder)
{
    SH_Startup();
    const struct {
        tCGHash pass;
        uint32_t mask;
    } cases[] = {{PASS_NORMAL, 0x01},  {PASS_HUD, 0x02},        {PASS_HUD2D, 0x04},
                 {PASS_SHADOWS, 0x08}, {PASS_REFLECTION, 0x10}, {PASS_WIPE, 0x20}};
    for (const auto& c : cases)
        EXPECT_EQ(CGComponentRender_GetPassMask(c.pass), c.mask) << std::hex << c.pass.GetValue();
    SH_Startup();
    EXPECT_EQ(CGComponentRender_GetPassCount(), 6u);
}

TEST(SHComponentRender, IsARenderComponentThatLeavesNodeMatricesAlone)
{
    auto* e = new tCGEntity(tCGHash("sh"));
    auto* c = e->GetOrCreateComponent<tSHComponentRender>();
    EXPECT_EQ(e->GetComponent<tCGComponentRender>(), c);
    EXPECT_EQ(c->GetRenderFlags(), uint32_t(tCGComponentRender::kVisible));
    tCGHash id;
    c->GetFamilyId(id);
    EXPECT_EQ(id, tCGHash("tSHComponentRender"));

    auto* plain = (new tCGEntity(tCGHash("cg")))->GetOrCreateComponent<tCGComponentRender>();
    EXPECT_EQ(plain->GetEntity()->GetComponent<tSHComponentRender>(), nullptr);
    cgtest::KillAndDeleteAll();
}

// A square of 10 x 10 units in the entity's x-z plane, one colour.
class tQuadItem : public tCGRenderItem {
public:
    explicit tQuadItem(uint32_t colour) : tCGRenderItem(0x01), m_colour(colour) { SetRenderFunction(&Draw); }

    static void Draw(tCGRenderItem** items, uint32_t count)
    {
        Device* d = PXScreen_GetDevice();
        screen_test::UseFlatColourStates(d);
        for (uint32_t i = 0; i < count; ++i) {
            const auto* item = static_cast<const tQuadItem*>(items[i]);
            Matrix world;
            std::memcpy(world.m, item->GetNodeTransform().m, sizeof world.m);
            d->SetTransform(D3DTS_WORLD, &world);
            const tVertex quad[4] = {{-5, 0, -5, item->m_colour},
                                     {5, 0, -5, item->m_colour},
                                     {-5, 0, 5, item->m_colour},
                                     {5, 0, 5, item->m_colour}};
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(tVertex));
        }
    }

    struct tVertex {
        float x, y, z;
        uint32_t colour;
    };

private:
    uint32_t m_colour;
};

constexpr uint32_t kColour = 0xFF20C040u;

struct tBox {
    int x0 = 640, y0 = 480, x1 = -1, y1 = -1;  // inclusive-exclusive once found
    bool Empty() const { return x1 < 0; }
};

// Where the camera puts the entity's square at `place`, in pixels.
tBox Predicted(const pvector& place)
{
    const tPX2DRect screen = PX2D_GetScreenRect();
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (float dx : {-5.0f, 5.0f})
        for (float dz : {-5.0f, 5.0f}) {
            pvector p(place.x + dx, place.y, place.z + dz), out;
            float inv = 0.0f;
            PXScreen_WorldToScreen(&p, &out, &inv);
            x0 = std::min(x0, out.x - screen.x0);
            x1 = std::max(x1, out.x - screen.x0);
            y0 = std::min(y0, out.y - screen.y0);
            y1 = std::max(y1, out.y - screen.y0);
        }
    return {int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1))};
}

// The pixels of the square's colour.
tBox Drawn()
{
    PX2D_Flush();
    const std::vector<uint32_t> pixels = bitmap_test::BackBuffer(640, 480);
    tBox box;
    for (int y = 0; y < 480 && !pixels.empty(); ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t p = pixels[size_t(y) * 640 + size_t(x)];
            if (std::abs(int((p >> 16) & 0xFF) - 0x20) <= 2 && std::abs(int((p >> 8) & 0xFF) - 0xC0) <= 2 &&
                std::abs(int(p & 0xFF) - 0x40) <= 2) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
        }
    return box;
}

class SHRenderWorldGL : public bitmap_test::tHeadlessScreenTest<cgtest::FrameworkTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        SH_Startup();
        new tSHCourseEntity(COURSE_ENTITY, nullptr);
    }

    // One frame: the framework pass, a clear, the world.
    tBox Frame()
    {
        const tCGTimeStep step{0.016f, 0.016f};
        SH_UpdateFrame(&step, 0);
        PX2D_Clear(0xFF000000u, 1);
        SH_RenderFrame();
        return Drawn();
    }
};

TEST_F(SHRenderWorldGL, AnEntitysItemIsDrawnWhereTheCameraPutsItAndFollowsTheEntity)
{
    // A camera entity 100 units down -y looking along +y, z up: the
    // entity's -z axis points along +y and its y axis along +z.
    auto* eye = new tCGEntity(tCGHash("EYE"));
    eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
        msmatrix{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, -100, 0, 1}}});
    tCGComponentCamera::SetCurrentCamera(eye->GetOrCreateComponent<tCGComponentCamera>());

    auto* entity = new tCGEntity(tCGHash("quad"));
    auto* position = entity->GetOrCreateComponent<tCGComponentPosition>();
    auto* render = entity->GetOrCreateComponent<tCGComponentRender>();
    tCGRenderItem* item = render->AddItem(new tQuadItem(kColour));

    const struct {
        const char* step;
        pvector place;
        bool visible;
    } steps[] = {
        {"at the origin", pvector(0, 0, 0), true},
        {"moved right and up", pvector(20, 0, 10), true},
        {"moved left", pvector(-30, 0, 0), true},
        {"hidden", pvector(-30, 0, 0), false},
        {"shown again", pvector(-30, 0, 0), true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        position->SetWorldPosition(s.place);
        item->SetVisible(s.visible);
        const tBox drawn = Frame();
        if (!s.visible) {
            EXPECT_TRUE(drawn.Empty());
            continue;
        }
        ASSERT_FALSE(drawn.Empty()) << "nothing drawn";
        const tBox expected = Predicted(s.place);
        EXPECT_NEAR(drawn.x0, expected.x0, 1);
        EXPECT_NEAR(drawn.x1, expected.x1, 1);
        EXPECT_NEAR(drawn.y0, expected.y0, 1);
        EXPECT_NEAR(drawn.y1, expected.y1, 1);
        EXPECT_GT(drawn.x1 - drawn.x0, 20);
    }
}

}  // namespace
