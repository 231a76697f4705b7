// The shared layer's frame: render passes registered at start-up, the
// per-frame transforms, an entity's render item and the slope grid's lines
// drawn by SH_RenderFrame on the headless GL device, read back from the
// 640 x 480 back buffer; the water reflection read back from its target.
#include "CoreGame/CoreGameTestUtil.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXScreen/FlatColourStates.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHBloom.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHGridEntity.h"
#include "Core/Surface.h"
#include "Shared/SHMain.h"
#include "Shared/Course/SHCourseTestSupport.h"

#include "MS3DState.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXCamera.h"
#include "PXMaterial.h"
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
    // Each pass gets one bit in the order it is registered, from 0x01 to 0x20. Render items carry
    // these bits as their mask, so another order would send items to the wrong pass.
    SH_Startup();
    const struct {
        tCGHash pass;
        uint32_t mask;
    } cases[] = {{PASS_NORMAL, 0x01},  {PASS_HUD, 0x02},        {PASS_HUD2D, 0x04},
                 {PASS_SHADOWS, 0x08}, {PASS_REFLECTION, 0x10}, {PASS_WIPE, 0x20}};
    for (const auto& c : cases)
        EXPECT_EQ(CGComponentRender_GetPassMask(c.pass), c.mask) << std::hex << c.pass.GetValue();
    // A second start-up must find the passes already there; registering them again would raise the
    // count above 6.
    SH_Startup();
    EXPECT_EQ(CGComponentRender_GetPassCount(), 6u);
}

TEST(SHComponentRender, IsARenderComponentThatLeavesNodeMatricesAlone)
{
    auto* e = new tCGEntity(tCGHash("sh"));
    auto* c = e->GetOrCreateComponent<tSHComponentRender>();
    // The derived component answers to a lookup by its base class, so code that asks for the plain
    // render component gets this one. Further down the reverse is checked: a plain component does
    // not pass for the derived one.
    EXPECT_EQ(e->GetComponent<tCGComponentRender>(), c);
    EXPECT_EQ(c->GetRenderFlags(), uint32_t(tCGComponentRender::kVisible));
    tCGHash id;
    c->GetFamilyId(id);
    EXPECT_EQ(id, tCGHash("tSHComponentRender"));

    auto* plain = (new tCGEntity(tCGHash("cg")))->GetOrCreateComponent<tCGComponentRender>();
    EXPECT_EQ(plain->GetEntity()->GetComponent<tSHComponentRender>(), nullptr);
    // This test runs without a fixture, so it has to remove the entities it made itself, or they
    // would still be there for the next test.
    cgtest::KillAndDeleteAll();
}

// A square of 10 x 10 units in the entity's x-z plane, one colour.
class tQuadItem : public tCGRenderItem {
public:
    // Mask 0x01 is the bit of PASS_NORMAL, so the square is drawn in that pass alone.
    explicit tQuadItem(uint32_t colour) : tCGRenderItem(0x01), m_colour(colour) { SetRenderFunction(&Draw); }

    // Gets a whole batch of items at once. The cast relies on each of them being a tQuadItem,
    // which holds as long as no other class sets this function. The states are set once, since the
    // colour travels in the vertices.
    static void Draw(tCGRenderItem** items, uint32_t count)
    {
        Device* d = PXScreen_GetDevice();
        screen_test::UseFlatColourStates(d);
        for (uint32_t i = 0; i < count; ++i) {
            const auto* item = static_cast<const tQuadItem*>(items[i]);
            DrawSquare(d, item, item->m_colour);
        }
    }

    // The square at the item's node transform.
    static void DrawSquare(Device* d, const tCGRenderItem* item, uint32_t colour)
    {
        // Copies the node transform as raw floats, so both matrix types must share the same 4 x 4
        // layout.
        Matrix world;
        std::memcpy(world.m, item->GetNodeTransform().m, sizeof world.m);
        d->SetTransform(D3DTS_WORLD, &world);
        // In strip order, the corners go left to right along the near z edge and then along the
        // far one, so that two triangles sharing a diagonal fill the square.
        const tVertex quad[4] = {{-5, 0, -5, colour}, {5, 0, -5, colour}, {-5, 0, 5, colour}, {5, 0, 5, colour}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(tVertex));
    }

    // Handed to the device as it lies in memory: three floats and a packed colour, 16 bytes, which
    // is also the stride of the draw call.
    struct tVertex {
        float x, y, z;
        uint32_t colour;
    };

private:
    uint32_t m_colour;
};

// Red 0x20, green 0xC0, blue 0x40. Find() has the same three values written out, so the two must
// be changed together.
constexpr uint32_t kColour = 0xFF20C040u;

// Starts inside out, so that the first pixel found sets all four edges through min and max. A
// right edge still at -1 means that nothing was found.
struct tBox {
    int x0 = 640, y0 = 480, x1 = -1, y1 = -1;  // inclusive-exclusive once found
    bool Empty() const { return x1 < 0; }
};

// Where the camera puts the entity's square at `place`, in pixels.
tBox Predicted(const pvector& place)
{
    // Projects with the camera the screen holds at that moment, so this is called after the frame
    // whose picture it is compared with. The screen's own corner is subtracted to get pixels
    // counted from 0.
    const tPX2DRect screen = PX2D_GetScreenRect();
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (float dx : {-5.0f, 5.0f})
        for (float dz : {-5.0f, 5.0f}) {
            pvector p(place.x + dx, place.y, place.z + dz), out;
            float inv = 0.0f;
            PXScreen_WorldToScreen(&p, &out, &inv);
            // Taking the extremes of all four corners gives the box whichever way the camera turns
            // the square.
            x0 = std::min(x0, out.x - screen.x0);
            x1 = std::max(x1, out.x - screen.x0);
            y0 = std::min(y0, out.y - screen.y0);
            y1 = std::max(y1, out.y - screen.y0);
        }
    return {int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1))};
}

// The pixels of the square's colour in w x h pixels.
tBox Find(const uint32_t* pixels, int w, int h)
{
    tBox box;
    // The left and top edges start at the real size, since the defaults of 640 and 480 would be
    // too small for the 800 x 600 target.
    box.x0 = w;
    box.y0 = h;
    // Null pixels skip the loop and leave the box empty.
    for (int y = 0; y < h && pixels; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
            // Each channel may be off by 2, and alpha is ignored: 0xFF21C13F still counts as the
            // square's colour.
            if (std::abs(int((p >> 16) & 0xFF) - 0x20) <= 2 && std::abs(int((p >> 8) & 0xFF) - 0xC0) <= 2 &&
                std::abs(int(p & 0xFF) - 0x40) <= 2) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                // One past the pixel, so that x1 - x0 is the width and the edges compare directly
                // with projected corners.
                box.x1 = std::max(box.x1, x + 1);
                box.y1 = std::max(box.y1, y + 1);
            }
        }
    return box;
}

tBox Drawn()
{
    // Drawing still held back has to reach the device before the pixels are read.
    PX2D_Flush();
    const std::vector<uint32_t> pixels = bitmap_test::BackBuffer(640, 480);
    return Find(pixels.empty() ? nullptr : pixels.data(), 640, 480);
}

class SHRenderWorldGL : public bitmap_test::tHeadlessScreenTest<cgtest::FrameworkTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        // Without a host there is nothing to draw on, so the world is not set up. Derived fixtures
        // repeat this check, because a return here does not stop them.
        if (!host)
            return;
        SH_Startup();
        // The world is drawn only while there is a course, so every test of this fixture needs
        // this entity.
        new tSHCourseEntity(COURSE_ENTITY, nullptr);
    }

    // One frame: the framework pass, a clear, the world.
    tBox Frame()
    {
        // The framework pass comes first, so that positions set since the last frame are in the
        // picture. The clear comes before the drawing, or the square of the previous step would
        // still be found.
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
    // The rows are the entity's x, y and z axes and then its place. The square lies in the x-z
    // plane and so faces this camera squarely.
    eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
        msmatrix{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, -100, 0, 1}}});
    tCGComponentCamera::SetCurrentCamera(eye->GetOrCreateComponent<tCGComponentCamera>());

    auto* entity = new tCGEntity(tCGHash("quad"));
    auto* position = entity->GetOrCreateComponent<tCGComponentPosition>();
    auto* render = entity->GetOrCreateComponent<tCGComponentRender>();
    tCGRenderItem* item = render->AddItem(new tQuadItem(kColour));

    // The last three steps keep the same place, so that only the visible flag can make the square
    // vanish and return.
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
        // One pixel of slack covers the rounding of edges that fall between pixels.
        EXPECT_NEAR(drawn.x0, expected.x0, 1);
        EXPECT_NEAR(drawn.x1, expected.x1, 1);
        EXPECT_NEAR(drawn.y0, expected.y0, 1);
        EXPECT_NEAR(drawn.y1, expected.y1, 1);
        // Two boxes shrunk to a point would also agree, so the square must have a real size on the
        // screen.
        EXPECT_GT(drawn.x1 - drawn.x0, 20);
    }
}

// The slope grid's entity in the world frame: over flat fairway seen from
// above, its lines show while the game allows them and not once it stops.
TEST_F(SHRenderWorldGL, TheGridsLinesAreDrawnByTheWorldFrameOnlyWhileAllowed)
{
    // The loaded surfaces are shared by the whole program, so they are cleared before loading and
    // again at the end of the test.
    Surface_Clear();
    ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
    const tSurface* fairway = Surface_FindLoadedByName("fairway");
    ASSERT_NE(fairway, nullptr);
    auto* ground = tCGComponentFamily<tSHCourseCollisionComponent>::FindByEntityName(COURSE_ENTITY);
    ASSERT_NE(ground, nullptr);
    tCollisionData& g = ground->GetCollisionData();
    // The course's own ground is dropped first; then room is made for exactly the 4 vertices and 2
    // triangles added below.
    g.Release();
    g.AllocVertices(4);
    g.AllocTriangles(2);
    for (const pvector& v : {pvector(-10000, -10000, 500), pvector(10000, -10000, 500), pvector(-10000, 10000, 500),
                             pvector(10000, 10000, 500)})
        g.AddVertex(v);
    // Both triangles run counter-clockwise seen from above and share the diagonal from vertex 0 to
    // vertex 3. The surface id is stored in one byte.
    g.AddTriangle(0, 1, 3, uint8_t(fairway->id));
    g.AddTriangle(0, 3, 2, uint8_t(fairway->id));
    // The tree is built from the triangles present, so this has to follow the last AddTriangle.
    g.BuildTree();
    // A camera entity 25 m above the grid's middle, looking straight down.
    auto* eye = new tCGEntity(tCGHash("EYE"));
    // With unturned axes the camera looks along -z. It stands at z = 3000 over ground at 500, so
    // 2500 units up, and at y = 900, halfway between the two points given to the lines below.
    eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
        msmatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 900, 3000, 1}}});
    auto* view = eye->GetOrCreateComponent<tCGComponentCamera>();
    // The ground, 2500 units away, has to lie between these two planes to be seen.
    view->SetNearPlane(10.0f);
    view->SetFarPlane(100000.0f);
    tCGComponentCamera::SetCurrentCamera(view);
    new tSHGridEntity(tCGHash("GridDraw"));
    tSHRenderItemOrlixLines* lines = tSHRenderItemOrlixLines::GetInstance();
    ASSERT_NE(lines, nullptr);
    lines->SetVisibilityOverride(1);
    lines->Update(pvector(0, 0, 500), pvector(0, 1800, 500), pvector(30000, 0, 0), true);
    // Runs a frame and counts the pixels that are not black, leaving alpha out. The ground is
    // collision data and draws nothing itself, so what is counted is the lines.
    const auto lit = [this] {
        const tCGTimeStep step{0.016f, 0.016f};
        SH_UpdateFrame(&step, 0);
        PX2D_Clear(0xFF000000u, 13);
        SH_RenderFrame();
        PX2D_Flush();
        int n = 0;
        for (uint32_t p : bitmap_test::BackBuffer(640, 480))
            n += (p & 0x00FFFFFFu) != 0;
        return n;
    };
    tSHRenderItemOrlixLines::SetLinesEnabled(true);
    // The lines are built over several frames, so frames are run until the build is done, but at
    // most 20, so that a build that hangs fails the test instead of blocking it.
    for (int i = 0; i < 20 && lines->GetBuildState() != tSHRenderItemOrlixLines::kBuildDone; ++i)
        lit();
    EXPECT_GT(lit(), 200);
    tSHRenderItemOrlixLines::SetLinesEnabled(false);
    // Exactly 0 also shows that nothing but the lines lit pixels in the count before.
    EXPECT_EQ(lit(), 0);
    Surface_Clear();
}

// With the player's bloom switch on, a white square glows into the black
// around it; switched off, the frame is drawn without the glow.
TEST_F(SHRenderWorldGL, TheBloomSwitchDecidesWhetherBrightPartsGlow)
{
    auto* eye = new tCGEntity(tCGHash("EYE"));
    eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
        msmatrix{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, -100, 0, 1}}});
    tCGComponentCamera::SetCurrentCamera(eye->GetOrCreateComponent<tCGComponentCamera>());
    auto* entity = new tCGEntity(tCGHash("quad"));
    entity->GetOrCreateComponent<tCGComponentPosition>()->SetWorldPosition(pvector(0, 0, 0));
    entity->GetOrCreateComponent<tCGComponentRender>()->AddItem(new tQuadItem(0xFFFFFFFFu));
    // The effect sits on the sky entity, while its switch is a field of the settings component on
    // another entity; both must exist for the switch to matter.
    auto* sky = new tCGEntity(SKY_ENTITY);
    sky->AddComponent(new tSHBloom(sky));
    auto* settings = new tSHCourseSettingsComponent(new tCGEntity(SETTINGS_ENTITY));
    settings->GetEntity()->AddComponent(settings);

    // On comes first, so that the second frame also shows that no glow is left over from the
    // first.
    for (uint8_t on : {1, 0}) {
        SCOPED_TRACE(int(on));
        settings->m_bloom = on;
        // The returned box is of no use here, since Find() looks for kColour and this square is
        // white.
        Frame();
        const tBox square = Predicted(pvector(0, 0, 0));
        const std::vector<uint32_t> pixels = bitmap_test::BackBuffer(640, 480);
        ASSERT_EQ(pixels.size(), size_t(640 * 480));
        const int y = (square.y0 + square.y1) / 2;
        // Reads one channel on the row through the square's middle; for a white square on black,
        // green stands for all three.
        const auto green = [&](int x) { return int((pixels[size_t(y) * 640 + size_t(x)] >> 8) & 0xFF); };
        EXPECT_GE(green((square.x0 + square.x1) / 2), 0xF0) << "the square";
        // Both are the fourth pixel outside the square, as x1 is already one past its edge. The
        // brighter side counts, so a glow on either side is noticed when it should be off.
        const int beside = std::max(green(square.x1 + 3), green(square.x0 - 4));
        if (on)
            EXPECT_GT(beside, 8) << "glows";
        else
            EXPECT_LE(beside, 1) << "no glow";
        // Holds with the switch on as well: the glow must stay near the square and not lift the
        // whole picture.
        EXPECT_LE(green(20), 1) << "far away";
    }
}

// A one-sided square in the entity's x-z plane: its material's cull mode
// decides which side is drawn, mirrored during the water reflection.
class tOneSidedItem : public tCGRenderItem {
public:
    // Keeps the material without adding a reference; the fixture holds the one that keeps it
    // alive.
    tOneSidedItem(uint32_t mask, tPCMaterial* material) : tCGRenderItem(mask), m_material(material)
    {
        SetRenderFunction(&Draw);
    }

    static void Draw(tCGRenderItem** items, uint32_t count)
    {
        Device* d = PXScreen_GetDevice();
        tMS3DStateMachine* machine = MS3DState_GetMachine();
        for (uint32_t i = 0; i < count; ++i) {
            const auto* item = static_cast<const tOneSidedItem*>(items[i]);
            screen_test::UseFlatColourStates(d);
            // The flat states were set on the device directly, so the state machine has to forget
            // what it believes is set. Otherwise Flush could leave out the material's cull mode as
            // unchanged.
            machine->Invalidate();
            item->m_material->ApplyCommonStates();
            machine->Flush();
            // Comes after Flush, so that the material's own states cannot turn the depth test back
            // on.
            d->SetRenderState(D3DRS_ZENABLE, 0);
            // Drawn in kColour, so that Find() works for the main view and the reflection alike.
            tQuadItem::DrawSquare(d, item, kColour);
        }
    }

private:
    tPCMaterial* m_material;
};

// Height of the water plane. The camera stands at 60 and the square at 50, so both are above it.
constexpr float kWaterLevel = 40.0f;

class SHWaterReflectionGL : public SHRenderWorldGL {
protected:
    void SetUp() override
    {
        SHRenderWorldGL::SetUp();
        if (!host)
            return;
        CourseTestSetWaterLevel(tSHCourseEntity::Find(), kWaterLevel, std::string(WF_TEST_BINARY_DIR) + "/data");
        // A switch outside the fixture, so TearDown sets it back to 0.
        SH_SetWaterVisible(1);
        // The camera 100 units down -y and 20 above the water, looking
        // along +y with z up.
        auto* eye = new tCGEntity(tCGHash("EYE"));
        eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
            msmatrix{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, -100, kWaterLevel + 20, 1}}});
        tCGComponentCamera::SetCurrentCamera(eye->GetOrCreateComponent<tCGComponentCamera>());

        // The vertex data the material expects: position and colour, as in tVertex. The list has
        // no count and needs its end mark.
        static const int32_t kStreams[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_RGBA, kPXMaterial_StreamEnd};
        m_material = PXMaterial_Get("onesided");
        ASSERT_NE(m_material, nullptr);
        // The effect can be added only between BeginCreate and EndCreate, and the material is
        // ready for use once EndCreate has succeeded.
        tPXMaterial::BeginCreate(m_material, 1);
        tPXMaterial::AddCreateEffect("//Orvane/Untextured", 0, nullptr, kStreams, nullptr);
        ASSERT_TRUE(tPXMaterial::EndCreate(m_material));
    }
    void TearDown() override
    {
        // Target and material go before the base class tears down what they were made on. The
        // material may still be null if SetUp stopped early.
        if (host) {
            SH_SetWaterVisible(0);
            DropTarget();
            if (m_material)
                m_material->DropRef();
        }
        SHRenderWorldGL::TearDown();
    }

    void MakeTarget(int w, int h)
    {
        // The target is created while its group is entered, so that it belongs to //Water and goes
        // with it. Afterwards the root group is entered again, so that later assets do not land
        // there.
        PXAssetPool_CreateGroup("//Water", true);
        PXAssetPool_EnterGroup("//Water");
        m_target = static_cast<tPCBitmap*>(
            MSBitmap_Create("waterreflection", int16_t(w), int16_t(h), PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0));
        PXAssetPool_EnterGroup("//");
        ASSERT_NE(m_target, nullptr);
    }
    void DropTarget()
    {
        // Without a target this does nothing, so it can be called before the first MakeTarget and
        // again in TearDown.
        if (!m_target)
            return;
        // The bitmap is released and the group left before the group is deleted.
        m_target->Release();
        m_target = nullptr;
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup("//Water");
    }

    // The square as the w x h reflection target holds it after a frame.
    tBox Reflected(int w, int h)
    {
        // The pixels have to be fetched from the device before Data() can be searched. If that
        // fails or there are fewer than 4 bytes a pixel, the default box is returned, which counts
        // as empty.
        if (!m_target->ReadBackRenderTarget() || m_target->DataSize() < uint32_t(w * h * 4))
            return {};
        return Find(static_cast<const uint32_t*>(m_target->Data()), w, h);
    }

    tPXMaterial* m_material = nullptr;
    tPCBitmap* m_target = nullptr;
};

// Where the normal camera puts the square at `place` mirrored about the
// water, in pixels of a w x h target.
tBox PredictedMirrored(const pvector& place, int w, int h)
{
    const tPX2DRect screen = PX2D_GetScreenRect();
    // Scales screen pixels to target pixels: on a screen 640 wide, a target of 320 gives 0.5 and
    // one of 800 gives 1.25.
    const float sx = float(w) / (screen.x1 - screen.x0), sy = float(h) / (screen.y1 - screen.y0);
    // Mirroring about the plane turns z into 2h - z: the square at 50 over water at 40 appears at
    // 30.
    const pvector mirrored(place.x, place.y, 2.0f * kWaterLevel - place.z);
    const tBox onScreen = Predicted(mirrored);
    return {int(std::lround(float(onScreen.x0) * sx)), int(std::lround(float(onScreen.y0) * sy)),
            int(std::lround(float(onScreen.x1) * sx)), int(std::lround(float(onScreen.y1) * sy))};
}

// With water at h the reflection target holds the world mirrored about
// z = h, and a one-sided face that the main view shows is still drawn
// there although the mirror turns its winding round; the face's back is
// drawn in neither view.
TEST_F(SHWaterReflectionGL, TheTargetHoldsTheWorldMirroredAboutTheWaterWithOneSidedFacesDrawn)
{
    auto* entity = new tCGEntity(tCGHash("quad"));
    // Moved 10 units to the side, so that a picture flipped left to right would not match.
    const pvector place(10, 0, kWaterLevel + 10);
    entity->GetOrCreateComponent<tCGComponentPosition>()->SetWorldPosition(place);
    // The item needs both bits, 0x01 | 0x10 = 0x11, to appear in the main view and in the
    // reflection.
    const uint32_t mask = CGComponentRender_GetPassMask(PASS_NORMAL) | CGComponentRender_GetPassMask(PASS_REFLECTION);
    entity->GetOrCreateComponent<tCGComponentRender>()->AddItem(
        new tOneSidedItem(mask, static_cast<tPCMaterial*>(m_material)));

    // One target smaller and one larger than the back buffer, so that a reflection drawn at screen
    // size instead of target size is noticed.
    for (const auto& size : {std::pair{320, 240}, std::pair{800, 600}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        // The old target must be gone first, as the new one takes the same group and name.
        DropTarget();
        MakeTarget(w, h);
        // The side the camera sees, then its back.
        for (uint32_t cull : {PXMATERIAL_CULL_CW, PXMATERIAL_CULL_CCW}) {
            SCOPED_TRACE(cull == PXMATERIAL_CULL_CW ? "front" : "back");
            m_material->SetCullMode(cull);
            // The frame fills the reflection target as well, so it has to run before Reflected()
            // reads it.
            const tBox main = Frame();
            const tBox reflected = Reflected(w, h);
            // With the other cull mode the face must be missing from both pictures. A reflection
            // that did not turn the culling round would show it here and lose the front.
            if (cull == PXMATERIAL_CULL_CCW) {
                EXPECT_TRUE(main.Empty());
                EXPECT_TRUE(reflected.Empty());
                continue;
            }
            ASSERT_FALSE(main.Empty()) << "the main view does not show the face";
            ASSERT_FALSE(reflected.Empty()) << "nothing reflected";
            const tBox expected = PredictedMirrored(place, w, h);
            EXPECT_NEAR(reflected.x0, expected.x0, 1);
            EXPECT_NEAR(reflected.x1, expected.x1, 1);
            EXPECT_NEAR(reflected.y0, expected.y0, 1);
            EXPECT_NEAR(reflected.y1, expected.y1, 1);
        }
    }
}

}  // namespace
