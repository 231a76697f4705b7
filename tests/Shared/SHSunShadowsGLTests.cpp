// The sun's shadows through the shared layer's frame on the headless GL
// device: a 2 m cube held 3-5 m over a 20 x 20 m ground, seen from 100 m
// (its shadow in the far map) and from 10 m (in the near map), under a sun
// from -x and from +x. The ground pixels the frame darkens have their centroid where the
// cube's centre lands on the ground carried along the maps' steepened sun.
// With the sky drawn first, the cube is still lit by the sun.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentLight.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "PCModel.h"
#include "PCShadowMaps.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXLight.h"
#include "PXModel.h"
#include "MSLight.h"
#include "MSShaderGen.h"
#include "PXScreen.h"
#include "Shared/Components/SHBloom.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHLighting.h"
#include "Shared/Entities/SHSky.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/SHMain.h"

namespace {

constexpr int kSunW = 640, kSunH = 480;
constexpr float kCasterHeight = 400.0f;  // the cube's centre, in centimetres

class SHSunShadowsGL : public bitmap_test::tHeadlessScreenTest<cgtest::FrameworkTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        SH_Startup();
        ASSERT_TRUE(scene.Start("sunshadows"));
        // The test cube's level of detail ends within 20 m at the round's scale.
        PXModel_SetLODScale(1.0e6f);
        new tSHCourseEntity(COURSE_ENTITY, nullptr);
        PXAssetPool_CreateGroup("//Environment", true);
        PXAssetPool_EnterGroup("//Environment");
        sun = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
        PXAssetPool_EnterGroup(scene.group.c_str());
        ASSERT_NE(sun, nullptr);
        sun->SetType(PXLIGHT_DIRECTIONAL);
        sun->SetDiffuse(1, 1, 1);
        sun->SetAmbient(0, 0, 0);
        sun->SetSpecular(0, 0, 0);
        auto* holder = new tCGEntity(tCGHash("SUN"));
        auto* lights = new tCGComponentLight(holder);
        holder->AddComponent(lights);
        lights->SetApplyTransform(false);  // the sun keeps the direction it is given
        lights->AddLight(sun);
        lights->SetEnabled(true);
    }
    void TearDown() override
    {
        if (host) {
            // The entities' items hold the models and the sun: they go first.
            cgtest::KillAndDeleteAll();
            PCShadow_ReleaseMaps();
            for (tPXAssetBlock& b : blocks)
                b.ReleaseAll();
            scene.Stop();
            PXAssetPool_DeleteGroup("//Environment");
            PXAssetPool_DeleteGroup("//Sky");
            tMShader::Destroy();
        }
        tHeadlessScreenTest::TearDown();
    }

    // The test cube in a group of its own, drawn by the render item of an
    // entity placed at `node`, in the given passes.
    tCGRenderItem* Cube(const char* name, const msmatrix& node, uint32_t passes, tPXModel** model = nullptr)
    {
        tPXModel* m = scene.LoadCube(name, &blocks[blockCount++]);
        if (model)
            *model = m;
        if (!m)
            return nullptr;
        // The entity's place carries the model's nodes.
        auto* entity = new tCGEntity(tCGHash(name));
        entity->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(node);
        m->AddRef();  // the item keeps the reference it is given
        tCGRenderItem* item = entity->GetOrCreateComponent<tCGComponentRender>()->AddModel(m, passes, tCGHash(), 0);
        if (!item)
            m->DropRef();
        return item;
    }

    // One frame of the round, with or without the sun's maps; read back.
    std::vector<uint32_t> Frame(bool shadows)
    {
        PXRender_SetShadowMode(shadows ? 3 : 0);
        PCShadow_ClearMaps();
        const tCGTimeStep step{0.016f, 0.016f};
        SH_UpdateFrame(&step, 0);
        PX2D_Clear(0xFF000000u, 1);
        SH_RenderFrame();
        PX2D_Flush();
        PXRender_SetShadowMode(3);
        return bitmap_test::BackBuffer(kSunW, kSunH);
    }

    tModelLightScene scene;
    tPXAssetBlock blocks[2];
    int blockCount = 0;
    tPXLight* sun = nullptr;
};

int SunGreen(uint32_t p)
{
    return int((p >> 8) & 0xFF);
}

TEST_F(SHSunShadowsGL, TheCubesShadowFallsWhereTheSteepenedSunCarriesIt)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    const uint32_t normal = CGComponentRender_GetPassMask(PASS_NORMAL);
    const uint32_t shadows = CGComponentRender_GetPassMask(PASS_SHADOWS);
    // The ground: the 2 m cube stretched to 20 x 20 m, its top at z = 0.
    const msmatrix ground{{{10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 1, 0}, {0, 0, -100, 1}}};
    const msmatrix raised{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, kCasterHeight, 1}}};
    ASSERT_NE(Cube("ground", ground, normal), nullptr);
    tCGRenderItem* caster = Cube("caster", raised, normal | shadows);
    ASSERT_NE(caster, nullptr);

    auto* eye = new tCGEntity(tCGHash("EYE"));
    auto* position = eye->GetOrCreateComponent<tCGComponentPosition>();
    auto* camera = eye->GetOrCreateComponent<tCGComponentCamera>();
    camera->SetNearPlane(10.0f);
    camera->SetFarPlane(50000.0f);
    tCGComponentCamera::SetCurrentCamera(camera);

    const struct {
        const char* view;
        float distance;  // from the eye to the cube's centre
        pvector travel;  // the way the sunlight travels
    } cases[] = {
        {"100 m, sun from -x", 10000.0f, pvector(1, 0, -1)},
        {"100 m, sun from +x", 10000.0f, pvector(-1, 0, -1)},
        {"10 m, sun from -x", 1000.0f, pvector(1, 0, -1)},
        {"10 m, sun from +x", 1000.0f, pvector(-1, 0, -1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        pvector travel = c.travel;
        travel.Normalize();
        sun->SetDirection(-travel.x, -travel.y, -travel.z);
        const pvector steep = tSHLighting::SteepenTowardSun(pvector(-travel.x, -travel.y, -travel.z));
        // The cube's centre carried to the ground against the steepened sun.
        const float along = kCasterHeight / steep.z;
        const pvector landed(-steep.x * along, -steep.y * along, 0.0f);

        // The eye off to -y, looking down at the cube's foot: its -z axis
        // along the view, its y axis up the screen.
        const pvector forward(0.0f, 0.4472136f, -0.8944272f);
        const pvector at(0.0f, 0.0f, kCasterHeight);
        const pvector from(at.x - forward.x * c.distance, at.y - forward.y * c.distance, at.z - forward.z * c.distance);
        const pvector up(0.0f, 0.8944272f, 0.4472136f);
        position->SetWorldTransform(msmatrix{{{1, 0, 0, 0},
                                              {up.x, up.y, up.z, 0},
                                              {-forward.x, -forward.y, -forward.z, 0},
                                              {from.x, from.y, from.z, 1}}});

        caster->SetVisible(false);
        const std::vector<uint32_t> bare = Frame(false);
        caster->SetVisible(true);
        const std::vector<uint32_t> plain = Frame(false);
        const std::vector<uint32_t> shadowed = Frame(true);
        ASSERT_EQ(plain.size(), size_t(kSunW * kSunH));

        double sx = 0.0, sy = 0.0;
        int darkened = 0;
        for (int y = 0; y < kSunH; ++y)
            for (int x = 0; x < kSunW; ++x) {
                const size_t i = size_t(y) * kSunW + size_t(x);
                if (bare[i] != plain[i])
                    continue;  // the cube itself
                if (SunGreen(shadowed[i]) + 20 < SunGreen(plain[i])) {
                    sx += x;
                    sy += y;
                    ++darkened;
                }
            }
        ASSERT_GT(darkened, 20) << "no shadow on the ground";
        pvector world = landed, screen;
        PXScreen_WorldToScreen(&world, &screen, nullptr);
        const tPX2DRect rect = PX2D_GetScreenRect();
        EXPECT_NEAR(sx / darkened, screen.x - rect.x0, 3.0) << darkened << " pixels darkened";
        EXPECT_NEAR(sy / darkened, screen.y - rect.y0, 3.0) << darkened << " pixels darkened";
    }
}

// The sky draws first, through a flush of its own with its own camera; the
// world's models drawn after it are still lit by the sun: the face turned to
// the sun is brighter than when the sun shines from the other side.
TEST_F(SHSunShadowsGL, TheWorldsModelsAreLitByTheSunAfterTheSky)
{
    if (!host)
        GTEST_SKIP() << "no headless GL";
    // The sky's lighting aims and colours the sun and adds it to each
    // frame's lights: the test's own holder stands aside.
    CGEntity_Find(tCGHash("SUN"))->GetComponent<tCGComponentLight>()->SetEnabled(false);
    auto* sky = new tSHSky(SKY_ENTITY, nullptr);
    if (auto* bloom = sky->GetComponent<tSHBloom>())
        bloom->SetActive(false);
    tSHLighting* lighting = sky->GetLighting();
    ASSERT_NE(lighting, nullptr);
    auto* course = tSHCourseEntity::Find();
    ASSERT_NE(course, nullptr);
    sky->CreateRenderItems(course->GetOrCreateComponent<tSHComponentRender>());
    ASSERT_NE(sky->GetMainItem(), nullptr);

    const msmatrix raised{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, kCasterHeight, 1}}};
    tPXModel* cube = nullptr;
    ASSERT_NE(Cube("caster", raised, CGComponentRender_GetPassMask(PASS_NORMAL), &cube), nullptr);
    // The eye 10 m off, looking down at the cube: the middle of the screen
    // shows its top face.
    auto* eye = new tCGEntity(tCGHash("EYE"));
    auto* position = eye->GetOrCreateComponent<tCGComponentPosition>();
    auto* camera = eye->GetOrCreateComponent<tCGComponentCamera>();
    camera->SetNearPlane(10.0f);
    camera->SetFarPlane(50000.0f);
    tCGComponentCamera::SetCurrentCamera(camera);
    const pvector forward(0.0f, 0.4472136f, -0.8944272f), up(0.0f, 0.8944272f, 0.4472136f);
    const pvector from(-forward.x * 1000.0f, -forward.y * 1000.0f, kCasterHeight - forward.z * 1000.0f);
    position->SetWorldTransform(msmatrix{
        {{1, 0, 0, 0}, {up.x, up.y, up.z, 0}, {-forward.x, -forward.y, -forward.z, 0}, {from.x, from.y, from.z, 1}}});

    lighting->SetSunDiffuse(1.0f, 1.0f, 1.0f);
    lighting->SetAmbient(0.25f, 0.25f, 0.25f);
    const struct {
        const char* sun;
        pvector travel;
    } cases[] = {{"from above", pvector(0, 0, -1)}, {"from below", pvector(0, 0, 1)}};
    int green[2] = {};
    for (int i = 0; i < 2; ++i) {
        lighting->SetSunDirection(cases[i].travel);
        const std::vector<uint32_t> frame = Frame(false);
        ASSERT_EQ(frame.size(), size_t(kSunW * kSunH));
        int sum = 0, n = 0;
        for (int y = kSunH / 2 - 4; y < kSunH / 2 + 4; ++y)
            for (int x = kSunW / 2 - 4; x < kSunW / 2 + 4; ++x, ++n)
                sum += SunGreen(frame[size_t(y) * kSunW + size_t(x)]);
        green[i] = sum / n;
        // The cube's first light is the sun, at its colour.
        plat::d3d::Light first;
        std::memcpy(&first, static_cast<tPCModel*>(cube)->GetLightConstants(), sizeof first);
        EXPECT_NEAR(first.Diffuse.g, 0.8f, 1e-4f) << cases[i].sun;
        EXPECT_NEAR(first.Direction.z, cases[i].travel.z, 1e-4f) << cases[i].sun;
    }
    // The sun adds 0.8 of the face's colour to the ambient quarter.
    EXPECT_GT(green[0], green[1] + 60) << cases[0].sun << " " << green[0] << ", " << cases[1].sun << " " << green[1];
    EXPECT_GT(green[1], 10) << "the ambient light is gone: " << green[1];
}

}  // namespace
