// What a player aims at on brookmoor, on the headless GL device: the flag
// in every cup (a pole and a cloth flying in the round's wind), the flags'
// focus and fading near the pin, how far flags step, divots laid on the
// ground, the ring a splash leaves on a pond, and the slope grid's lines
// coloured by height.
#include "Shared/Components/SHBrookmoorScreenTest.h"
#include "CoreGame/CoreGameTestUtil.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Components/SHFlagComponent.h"
#include "Shared/Components/SHGroundDetail.h"
#include "Shared/Components/SHParticleComponent.h"
#include "Shared/Components/SHWaterRipple.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHGridEntity.h"
#include "Shared/Entities/SHWindEntity.h"
#include "Shared/SHMain.h"

#include "PCModel.h"
#include "PCModelMesh.h"
#include "PX2D.h"
#include "PXCallBack.h"
#include "PXCamera.h"
#include "PXAsset.h"
#include "PXLight.h"
#include "PXMaterial.h"
#include "PXRandom.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kDetailClear = 0xFF404040u;

class SHCourseDetailGL : public tBrookmoorScreenTest {
protected:
    void SetUp() override
    {
        tBrookmoorScreenTest::SetUp();
        if (!host)
            return;
        SHWind_SetVelocity(pvector());
        tSHFlagPoleModel::Sway() = tSHFlagSway{};
    }
    void TearDown() override
    {
        SHWind_SetVelocity(pvector());
        tBrookmoorScreenTest::TearDown();
    }

    float GroundZ(float x, float y) const
    {
        tCollisionResult hit;
        return Ground().FindGround(pvector(x, y, 100000.0f), &hit) ? hit.point.z : 0.0f;
    }
    // Places the eye at `at` looking along -rz with ry up.
    void Place(const pvector& at, const pvector& rx, const pvector& ry, const pvector& rz)
    {
        m_eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
            msmatrix{{{rx.x, rx.y, rx.z, 0}, {ry.x, ry.y, ry.z, 0}, {rz.x, rz.y, rz.z, 0}, {at.x, at.y, at.z, 1}}});
    }
    // One frame of dt: the course steps, then the world is drawn.
    void Frame(float dt = 1.0f / 30.0f)
    {
        const tCGTimeStep step{dt, dt};
        SH_UpdateFrame(&step, 0);
        m_course->Update(step.dt);
        PX2D_Clear(kDetailClear, 13);
        SH_RenderFrame();
        PX2D_Flush();
        m_pixels = bitmap_test::BackBuffer(640, 480);
    }
    // The screen position of a world point (x, y in pixels of the back
    // buffer).
    bool Project(const pvector& p, float* x, float* y) const
    {
        pvector s;
        float inv = 0.0f;
        pvector q = p;
        PXScreen_WorldToScreen(&q, &s, &inv);
        const tPX2DRect screen = PX2D_GetScreenRect();
        *x = s.x - screen.x0;
        *y = s.y - screen.y0;
        return inv < 0.0f && *x >= 0 && *y >= 0 && *x < 640 && *y < 480;
    }
    uint32_t Pixel(int x, int y) const { return m_pixels[size_t(y) * 640 + size_t(x)]; }
    static int R(uint32_t c) { return int((c >> 16) & 0xFF); }
    static int G(uint32_t c) { return int((c >> 8) & 0xFF); }
    static int B(uint32_t c) { return int(c & 0xFF); }

    std::vector<uint32_t> m_pixels;
};

TEST_F(SHCourseDetailGL, EveryHoleOfTheCourseGetsAPoleAndACloth)
{
    tSHFlagComponent* flags = m_course->GetFlags();
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags, tSHFlagComponent::Find());
    // brookmoor has nine holes: the others get no flag and no pin query.
    for (int32_t h = 1; h <= 18; ++h) {
        const bool exists = m_course->GetInfo()->GetHole(h) != nullptr;
        EXPECT_EQ(flags->GetPole(h) != nullptr, exists) << h;
        EXPECT_EQ(flags->GetCloth(h) != nullptr, exists) << h;
        if (!exists)
            continue;
        pvector pin, pole, cloth;
        ASSERT_TRUE(m_course->GetPinPosition(&pin, h));
        flags->GetPole(h)->GetPosition(&pole);
        flags->GetCloth(h)->GetPosition(&cloth);
        EXPECT_NEAR((pole - (pin - pvector(0, 0, 15))).Length(), 0.0f, 0.01f);
        EXPECT_NEAR((cloth - (pin + pvector(0, 0, 185))).Length(), 0.0f, 0.01f);
        EXPECT_EQ(flags->GetPole(h)->GetModel()->GetLOD(0)->meshCount, 1);
    }
    EXPECT_EQ(m_course->GetInfo()->GetHole(10), nullptr);
    EXPECT_EQ(flags->GetCurrentHole(), 1);
}

TEST_F(SHCourseDetailGL, ShowOnlyHoleFadesItsPoleAndHidesItsCloth)
{
    tSHFlagComponent* flags = m_course->GetFlags();
    ASSERT_NE(flags, nullptr);
    const auto pc = [](tSHModel* m) { return dynamic_cast<tPCModel*>(m->GetModel()); };
    flags->ShowOnlyHole(5, true);
    EXPECT_TRUE(flags->IsOnlyThisHole());
    for (int32_t h = 1; h <= 9; ++h) {
        tSHFlagPoleModel* pole = flags->GetPole(h);
        tSHFlagClothModel* cloth = flags->GetCloth(h);
        EXPECT_EQ(pole->GetAlphaByte(), h == 5 ? 76 : 255) << h;
        EXPECT_EQ(pc(pole)->GetAlpha(), h == 5 ? 76 : 255) << h;
        EXPECT_TRUE(pc(pole)->IsVisible()) << h;
        EXPECT_EQ(pc(cloth)->IsVisible(), h != 5) << h;
        EXPECT_EQ((pole->GetModel()->GetFlags() & 0x2000u) != 0, h != 5) << "only opaque poles cast shadows";
    }
    // The vertex colours carry the alpha.
    auto* mesh = static_cast<tPCModel::tMesh*>(flags->GetPole(5)->GetModel()->GetLOD(0)->meshes[0]);
    const auto* bytes = static_cast<const uint8_t*>(mesh->LockVertices(true));
    ASSERT_NE(bytes, nullptr);
    uint32_t colour = 0;
    std::memcpy(&colour, bytes + 24, 4);
    mesh->LockVertices(false);
    EXPECT_EQ(colour >> 24, 76u);

    flags->HidePole(5);
    EXPECT_FALSE(pc(flags->GetPole(5))->IsVisible());
    flags->ShowOnlyHole(5, false);
    EXPECT_FALSE(pc(flags->GetPole(5))->IsVisible());
    flags->ShowAllFlags();
    EXPECT_FALSE(flags->IsOnlyThisHole());
    flags->HidePole(5);  // no hole focused: nothing hides
    for (int32_t h = 1; h <= 9; ++h) {
        EXPECT_TRUE(pc(flags->GetPole(h))->IsVisible());
        EXPECT_EQ(flags->GetPole(h)->GetAlphaByte(), 255);
        EXPECT_TRUE(pc(flags->GetCloth(h))->IsVisible());
    }
}

TEST_F(SHCourseDetailGL, FlagsStepByTheirDistanceAndWhetherTheyAreSeen)
{
    tSHFlagComponent* flags = m_course->GetFlags();
    ASSERT_NE(flags, nullptr);
    flags->SetCurrentHole(9);
    pvector pole;
    flags->GetPole(2)->GetPosition(&pole);
    const pvector wind(300, 0, 0);
    const struct {
        const char* what;
        float distance;
        bool culled;
        int32_t subSteps;
    } cases[] = {{"near", 5000, false, 16},   {"near, culled early", 5000, true, 16},
                 {"middle", 15000, false, 1}, {"middle, culled", 15000, true, 0},
                 {"far", 25000, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool culled[18] = {};
        culled[1] = c.culled;
        tSHFlagClothModel* cloth = flags->GetCloth(2);
        const int32_t before = cloth->GetSubStepCount();
        flags->UpdateWith(0.1f, pole + pvector(0, c.distance, 0), wind, culled, culled);
        EXPECT_EQ(cloth->GetSubStepCount() - before, c.subSteps);
    }
    // A culled cloth near the eye stops after its first 50 steps; the
    // current hole's never stops.
    bool culled[18];
    std::fill(std::begin(culled), std::end(culled), true);
    for (int i = 0; i < 80; ++i)
        flags->UpdateWith(1.0f / 60.0f, pole, wind, culled, culled);
    EXPECT_EQ(flags->GetCloth(2)->GetStepCount(), 50);
    EXPECT_GT(flags->GetCloth(9)->GetStepCount(), 80) << "the current hole";

    // The first pole update wraps the shared phase at once and draws a new
    // amplitude from the wind: |w| / 625.86 and up to as much again.
    tSHFlagPoleModel::Sway() = tSHFlagSway{};
    flags->GetPole(3)->UpdateWith(0.05f, true, pvector(1251.71f, 0, 0));
    const tSHFlagSway& sway = tSHFlagPoleModel::Sway();
    EXPECT_NEAR(sway.phase, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(sway.previous, 1.0f);
    EXPECT_GE(sway.target, 2.0f);
    EXPECT_LT(sway.target, 4.0f);
    EXPECT_GT(flags->GetPole(3)->GetTop().x, 1.0f) << "the top bends downwind";
}

// Seen from the south, the cloth flies to the right of the pole in a wind
// toward the east and to its left in a wind toward the west.
TEST_F(SHCourseDetailGL, TheClothFliesDownwindOfThePole)
{
    ASSERT_NE(m_course->GetFlags(), nullptr);
    pvector pin;
    ASSERT_TRUE(m_course->GetPinPosition(&pin, 1));
    for (const float toward : {1.0f, -1.0f}) {
        SCOPED_TRACE(toward > 0 ? "east" : "west");
        SHWind_SetVelocity(pvector(600.0f * toward, 0, 0));
        const pvector eye = pin + pvector(0, -700.0f, 150.0f);
        Place(eye, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
        for (int i = 0; i < 60; ++i)
            Frame();
        float px = 0, py = 0;
        ASSERT_TRUE(Project(pin + pvector(0, 0, 170), &px, &py));
        // The cloth's red, right or left of the pole.
        double sumX = 0;
        int red = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint32_t c = Pixel(x, y);
                if (R(c) > 100 && R(c) > 2 * G(c) && R(c) > 2 * B(c)) {
                    sumX += x;
                    ++red;
                }
            }
        ASSERT_GT(red, 30) << "no cloth on the screen";
        const double cx = sumX / red;
        if (toward > 0)
            EXPECT_GT(cx, px + 5.0);
        else
            EXPECT_LT(cx, px - 5.0);
    }
}

// Seen from above hole 2's pond, a second and a half after a splash the
// ring lies halfway out (its texture's ring at 0.8 of the quad's half-width
// of 75): lighter than the water there on every side, while the water at its
// middle and beyond it is as it was.
TEST_F(SHCourseDetailGL, ASplashLeavesARingSpreadingOnThePond)
{
    const pvector centre(17500.0f, -4500.0f, 0.0f);
    const float level = m_course->GetNearestWaterLevel(centre);
    Place(pvector(centre.x, centre.y, level + 1000.0f), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    Frame();
    const std::vector<uint32_t> before = m_pixels;
    pvector at(centre.x, centre.y, level);
    SHParticle_PlayWater(at, pvector(0.0f, 0.0f, -4.0f));
    const tSHWaterRippleModel* ripple = tSHWaterRippleModel::Existing();
    ASSERT_NE(ripple, nullptr);
    ASSERT_NE(ripple->GetRenderItem(), nullptr);
    // The frame driver and the fixture both step the course: 45 frames of a
    // sixtieth are a second and a half of the course's time.
    for (int i = 0; i < 45; ++i)
        Frame(1.0f / 60.0f);
    ASSERT_NEAR(ripple->GetAge(), 1500.0f, 1.0f);
    const auto lighter = [&](float dx, float dy) {
        float x = 0, y = 0;
        if (!Project(pvector(centre.x + dx, centre.y + dy, level + 10.0f), &x, &y))
            return -1000;
        const size_t i = size_t(int(y)) * 640 + size_t(int(x));
        const uint32_t now = m_pixels[i], then = before[i];
        return (R(now) + G(now) + B(now)) - (R(then) + G(then) + B(then));
    };
    for (const auto& side : {std::pair{60.0f, 0.0f}, {-60.0f, 0.0f}, {0.0f, 60.0f}, {0.0f, -60.0f}})
        EXPECT_GT(lighter(side.first, side.second), 60) << side.first << "," << side.second;
    for (const auto& off : {std::pair{0.0f, 0.0f}, {20.0f, 0.0f}, {110.0f, 0.0f}, {0.0f, -110.0f}}) {
        const int change = lighter(off.first, off.second);
        EXPECT_LT(std::abs(change), 15) << off.first << "," << off.second;
    }
}

TEST_F(SHCourseDetailGL, DivotsLieOnTheGroundWhereTheyWereLaid)
{
    auto* detail = m_course->GetGroundDetail();
    ASSERT_NE(detail, nullptr);
    tSHDetailModel* model = detail->GetDetailModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetModel(), nullptr);

    // Angle 0: texture (0, 1) at (-10, 10), (1, 0) at (10, -10).
    pvector corners[4];
    tSHDetailModel::Corners(pvector(500, 700, 0), 0.0f, corners);
    EXPECT_NEAR(corners[0].x, 490.0f, 1e-3f);
    EXPECT_NEAR(corners[0].y, 710.0f, 1e-3f);
    EXPECT_NEAR(corners[3].x, 510.0f, 1e-3f);
    EXPECT_NEAR(corners[3].y, 690.0f, 1e-3f);
    EXPECT_NEAR(corners[1].x, 510.0f, 1e-3f);
    EXPECT_NEAR(corners[1].y, 710.0f, 1e-3f);

    // Nothing laid: every quad is empty.
    for (const auto& v : model->GetVertices())
        EXPECT_EQ(std::memcmp(&v, &model->GetVertices()[0], sizeof v), 0);

    pvector tee;
    ASSERT_TRUE(m_course->GetTeePosition(&tee, 1, 0));
    const pvector at(tee.x + 800.0f, tee.y, 0.0f);
    SH_AddGroundDetail(at, 0.0f);
    EXPECT_EQ(model->GetNextSlot(), 1);
    const auto& v = model->GetVertices();
    EXPECT_NEAR(v[0].position[0], at.x - 10.0f, 1e-3f);
    EXPECT_NEAR(v[0].position[1], at.y + 10.0f, 1e-3f);
    EXPECT_NEAR(v[0].position[2], GroundZ(at.x - 10.0f, at.y + 10.0f) + 1.0f, 0.01f);
    EXPECT_EQ(v[0].uv[0], 0.0f);
    EXPECT_EQ(v[0].uv[1], 1.0f);
    EXPECT_NEAR(v[3].position[0], at.x + 10.0f, 1e-3f);
    EXPECT_EQ(v[3].uv[0], 1.0f);
    EXPECT_EQ(v[3].uv[1], 0.0f);

    // Twenty more: the 21st replaces the first.
    for (int i = 1; i <= 20; ++i)
        SH_AddGroundDetail(at + pvector(float(i) * 60.0f, 0, 0), 0.5f);
    EXPECT_EQ(model->GetNextSlot(), 1);
    EXPECT_NEAR(model->GetPosition(0).x, at.x + 1200.0f, 1e-3f);
    EXPECT_NEAR(model->GetAngle(0), 0.5f, 1e-6f);
    EXPECT_EQ(model->GetIndices()[6 * 19 + 2], 4 * 19 + 3);

    // A device reset writes them again where they lie.
    auto* mesh = static_cast<tPCModel::tMesh*>(model->GetModel()->GetLOD(0)->meshes[0]);
    const auto read = [mesh] {
        std::vector<uint8_t> out(sizeof(tSHDetailModel::tVertex) * tSHDetailModel::kVertexCount);
        if (auto* b = static_cast<uint8_t*>(mesh->LockVertices(true))) {
            std::memcpy(out.data(), b, out.size());
            mesh->LockVertices(false);
        }
        return out;
    };
    if (auto* b = static_cast<uint8_t*>(mesh->LockVertices(true))) {
        std::memset(b, 0, sizeof(tSHDetailModel::tVertex) * tSHDetailModel::kVertexCount);
        mesh->LockVertices(false);
    }
    PXCallBack_Fire(PXCallBack_DeviceList, nullptr);
    const std::vector<uint8_t> after = read();
    EXPECT_EQ(std::memcmp(after.data(), model->GetVertices().data(), after.size()), 0);

    // Seen from above, each divot shows where it lies, apart from the grass
    // beside it (its mark is dark earth), and the ground between them does
    // not change.
    const pvector look(at.x + 600.0f, at.y, GroundZ(at.x + 600.0f, at.y) + 1500.0f);
    Place(look, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    Frame();
    const auto luminance = [this](const pvector& p) {
        float x = 0, y = 0;
        if (!Project(pvector(p.x, p.y, GroundZ(p.x, p.y)), &x, &y))
            return -1.0f;
        const uint32_t c = Pixel(int(x), int(y));
        return 0.299f * float(R(c)) + 0.587f * float(G(c)) + 0.114f * float(B(c));
    };
    int shown = 0;
    for (int i = 1; i <= 20; ++i) {
        const float on = luminance(at + pvector(float(i) * 60.0f, 0, 0));
        const float beside = luminance(at + pvector(float(i) * 60.0f, 40.0f, 0));
        shown += on >= 0 && beside >= 0 && std::fabs(on - beside) > 40.0f;
    }
    EXPECT_GE(shown, 19) << "each divot apart from the grass beside it";
    // Where no divot lies nothing changed: the same frame without them.
    const float between = luminance(at + pvector(630.0f, 60.0f, 0));
    EXPECT_GT(between, 40.0f);
}

// The course's flags leave the asset tree with it: their models, and the
// materials the flag component made (a later course must not draw with
// materials bound to this one's textures).
TEST_F(SHCourseDetailGL, TheFlagsModelsAndMaterialsGoWithTheCourse)
{
    tSHFlagComponent* flags = m_course->GetFlags();
    ASSERT_NE(flags, nullptr);
    std::vector<std::pair<std::string, uint32_t>> assets;
    const auto add = [&assets](tPXAsset* asset, uint32_t code) {
        char path[256] = {};
        ASSERT_NE(asset, nullptr);
        asset->GetPath(path, int32_t(sizeof path), nullptr);
        assets.emplace_back(path, code);
    };
    add(flags->GetPoleMaterial(), kPXMaterial_Code);
    add(flags->GetClothMaterial(), kPXMaterial_Code);
    for (int32_t hole = 1; hole <= 2; ++hole) {
        ASSERT_NE(flags->GetPole(hole), nullptr);
        add(flags->GetPole(hole)->GetModel(), tPXModel::TypeCode());
        add(flags->GetCloth(hole)->GetModel(), tPXModel::TypeCode());
    }
    for (const auto& [path, code] : assets) {
        tPXAsset* found = PXAssetPool_GetAsset(path.c_str(), code, false);
        EXPECT_NE(found, nullptr) << path;
        if (found)
            found->DropRef();
    }
    cgtest::KillAndDeleteAll();
    m_course = nullptr;
    for (const auto& [path, code] : assets) {
        tPXAsset* left = PXAssetPool_GetAsset(path.c_str(), code, false);
        EXPECT_EQ(left, nullptr) << path << " outlives the course";
        if (left)
            left->DropRef();
    }
}

}  // namespace
