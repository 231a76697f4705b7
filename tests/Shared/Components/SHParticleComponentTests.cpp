// The course's ground effects: the demo effects loaded into
// "//CourseObjects/particles", played through the SHParticle_Play* events
// into the 32 slots of the course entity's particle component and stepped
// as the game steps them (the emitter with its draw, the slot once a frame
// of 16 ms).
#include "CoreGame/CoreGameTestUtil.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "tools/particletool/ParticleText.h"

#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHParticleComponent.h"
#include "Shared/Components/SHWaterRipple.h"
#include "Shared/SHMain.h"

#include "MS3DCull.h"
#include "PXParticle.h"
#include "PXRandom.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PCShader.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using tSlot = tSHParticleComponent::tEffect;

class ParticleEffects : public cgtest::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        PXThread_RecordMainThread();
        SH_Startup();
        PXParticle_Startup();
        PXParticle_SetSeed(0);
        PXRandom_SetSeed(0);
        hadParent = PXAssetPool_FindGroup("//CourseObjects") != nullptr;
        files.group = "//CourseObjects/particles";
        PXAssetPool_CreateGroup(files.group.c_str(), true);
        ast::FileBuilder effects;
        std::string error;
        ASSERT_TRUE(particles::CompileTextFile(WF_PARTICLE_EFFECTS, effects, &error)) << error;
        ASSERT_TRUE(files.LoadBytes(effects.Bytes(), "fx.ast", files.block));
        course = new tCGEntity(tCGHash("COURSE_ENTITY"));
        render = course->GetOrCreateComponent<tCGComponentRender>();
        component = new tSHParticleComponent(course);
        course->AddComponent(component);
    }
    void TearDown() override
    {
        FrameworkTest::TearDown();
        files.Close();
        // The parent group goes too when the test made it.
        if (!hadParent)
            PXAssetPool_DeleteGroup("//CourseObjects");
    }

    // One frame: every playing emitter is drawn (which steps it), then the
    // slots are updated.
    void Step()
    {
        for (int32_t i = 0; i < tSHParticleComponent::kSlots; ++i)
            if (tPXEmitter* e = component->GetSlot(i).Emitter(); e && component->GetSlot(i).active)
                e->Render(static_cast<const pxcamera*>(nullptr), int32_t(PXCULL_ONSCREEN));
        component->Update(0.016f);
    }
    const tSlot& Slot(int32_t i) const { return component->GetSlot(i); }

    asset_test::tAssetFiles files;
    bool hadParent = false;
    tCGEntity* course = nullptr;
    tCGComponentRender* render = nullptr;
    tSHParticleComponent* component = nullptr;
};

TEST_F(ParticleEffects, SplashLivesItsSecondAndItsSlotFreesOnThe61stIdleUpdate)
{
    pvector at(100, 200, 0);
    SHParticle_PlayWater(at, pvector(0, 0, -8));
    EXPECT_FLOAT_EQ(at.z, 10.0f) << "the splash and then the ripple each raise the point by 5";
    ASSERT_EQ(Slot(0).kind, tSHParticleComponent::kWaterSplash);
    ASSERT_TRUE(Slot(0).active);
    tPXEmitter* e = Slot(0).Emitter();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e, PXEmitter_Find("//CourseObjects/particles/water_land")) << "the slot draws its own copy";
    EXPECT_FLOAT_EQ(e->emitterMatrix.m[3][2], 5.0f);
    EXPECT_EQ(e->respawn, 0);
    EXPECT_EQ(e->neverCulled, 1);

    int firstEmpty = 0;
    for (int step = 1; step <= 62 && !firstEmpty; ++step) {
        Step();
        if (step <= 60) {
            EXPECT_EQ(e->CountLive(), 64) << "step " << step;
        }
        if (e->CountLive() == 0)
            firstEmpty = step;
    }
    EXPECT_EQ(firstEmpty, 62) << "none live after step 61";
    int idle = 1;  // the update of step 62 saw none live
    while (Slot(0).active && idle < 100) {
        Step();
        ++idle;
    }
    EXPECT_EQ(idle, 61);
    EXPECT_EQ(Slot(0).Emitter(), e) << "the item stays for the next splash";
}

TEST_F(ParticleEffects, EmitSpeedFollowsTheImpactAndTheSplashKeepsItsOwn)
{
    const struct {
        float speed, factor;
    } cases[] = {{1.0f, 0.25f}, {2.0f, 0.25f}, {6.0f, 0.75f}, {12.0f, 1.5f}, {40.0f, 1.5f}};
    const float base = PXEmitter_Find("//CourseObjects/particles/grass_land")->emitSpeed;
    for (const auto& c : cases) {
        pvector at(0, 0, 0);
        SHParticle_PlayGrass(at, pvector(0, 0, c.speed), false);
        const tPXEmitter* e = Slot(0).Emitter();
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(e->emitSpeed, base * c.factor) << "speed " << c.speed;
        component->StopAll();
    }
    const float splash = PXEmitter_Find("//CourseObjects/particles/water_land")->emitSpeed;
    pvector at(0, 0, 0);
    SHParticle_PlayWater(at, pvector(0, 0, 1));
    // Slot 0 is a grass slot: the splash takes the first never used.
    ASSERT_EQ(Slot(1).kind, tSHParticleComponent::kWaterSplash);
    ASSERT_NE(Slot(1).Emitter(), nullptr);
    EXPECT_FLOAT_EQ(Slot(1).Emitter()->emitSpeed, splash);
}

TEST_F(ParticleEffects, EmittersAimAlongTheImpact)
{
    const struct {
        pvector velocity;
        int32_t offAxis, offPlane;
    } cases[] = {{{0, 0, 5}, 0, 1024}, {{0, 0, -5}, 2048, 1024}, {{5, 0, 0}, 1024, 1024}, {{0, 5, 0}, 1024, 2048}};
    for (const auto& c : cases) {
        pvector at(0, 0, 0);
        SHParticle_PlaySand(at, c.velocity, true);
        const tPXEmitter* e = Slot(0).Emitter();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->offAxis, c.offAxis) << c.velocity.x << "," << c.velocity.y << "," << c.velocity.z;
        EXPECT_EQ(e->offPlane, c.offPlane);
        component->StopAll();
    }
}

TEST_F(ParticleEffects, SlotsAreTakenByKindThenFirstFreeAndReuseTheirItems)
{
    pvector a(0, 0, 0), b(50, 0, 0);
    SHParticle_PlayGrass(a, pvector(0, 0, 4), false);
    SHParticle_PlayGrass(b, pvector(0, 0, 4), false);
    ASSERT_TRUE(Slot(0).active && Slot(1).active) << "two landings while the first still emits take two slots";
    tCGRenderItem* first = Slot(0).emitterItem;
    EXPECT_NE(first, Slot(1).emitterItem);
    // Both finish; the sand landing then takes the lowest free slot of its
    // kind or never used (slot 2), not a grass slot.
    while (Slot(0).active || Slot(1).active)
        Step();
    pvector s(0, 0, 0);
    SHParticle_PlaySand(s, pvector(0, 0, 4), false);
    EXPECT_FALSE(Slot(0).active);
    EXPECT_EQ(Slot(2).kind, tSHParticleComponent::kSandLand);
    EXPECT_TRUE(Slot(2).active);
    // The next grass landing reuses the first slot and its emitter item.
    pvector again(50, 0, 0);
    SHParticle_PlayGrass(again, pvector(0, 0, 4), false);
    EXPECT_TRUE(Slot(0).active);
    EXPECT_EQ(Slot(0).emitterItem, first);

    // Every slot playing: the next event is dropped.
    component->StopAll();
    for (int i = 0; i < tSHParticleComponent::kSlots; ++i) {
        pvector p(float(i), 0, 0);
        EXPECT_TRUE(component->Play(&p, pvector(0, 0, 4), tSHParticleComponent::kDirtHit));
    }
    pvector p(0, 0, 0);
    EXPECT_FALSE(component->Play(&p, pvector(0, 0, 4), tSHParticleComponent::kDirtHit));
    EXPECT_EQ(component->CountActive(), tSHParticleComponent::kSlots);

    // Clearing the course's effects stops them all and lets their items go.
    const size_t items = render->GetItems().size();
    SHParticleComponent_ClearCourseEffects();
    EXPECT_EQ(component->CountActive(), 0);
    EXPECT_LT(render->GetItems().size(), items);
    EXPECT_EQ(Slot(0).emitterItem, nullptr);
}

TEST_F(ParticleEffects, ALevelDivotFallsUntilUpdate128)
{
    pvector at(0, 0, 0);
    SHParticle_PlayDivot(at, pvector(1, 0, 0));
    ASSERT_EQ(Slot(0).kind, tSHParticleComponent::kDivot);
    EXPECT_FLOAT_EQ(Slot(0).velocity.x, 80.0f);
    EXPECT_FLOAT_EQ(Slot(0).position.x, 2.0f);
    EXPECT_FLOAT_EQ(Slot(0).position.z, 5.0f);
    int updates = 0;
    while (Slot(0).active && updates < 1000) {
        component->Update(0.016f);
        ++updates;
    }
    EXPECT_EQ(updates, 128);
}

// The divot throws its clods from the same spot: a model emitter's copy in
// the next slot, all twelve born in the first frame and gone after their
// 1.2 s, the slot then freed as any effect's.
TEST_F(ParticleEffects, ADivotThrowsItsClods)
{
    pvector at(30, 40, 0);
    SHParticle_PlayDivot(at, pvector(1, 0, 1));
    ASSERT_EQ(Slot(1).kind, tSHParticleComponent::kDivotClods);
    ASSERT_TRUE(Slot(1).active);
    tPXEmitter* e = Slot(1).Emitter();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetTypeCode(), kPXModelEmitter_Code);
    EXPECT_NE(e, PXEmitter_Find("//CourseObjects/particles/divot_clods")) << "the slot draws its own copy";
    EXPECT_FLOAT_EQ(e->emitterMatrix.m[3][0], 30.0f);
    EXPECT_FLOAT_EQ(e->emitterMatrix.m[3][2], 5.0f);
    Step();
    EXPECT_EQ(e->CountLive(), 12);
    int steps = 1;
    while (Slot(1).active && steps < 1000) {
        Step();
        ++steps;
    }
    EXPECT_EQ(e->CountLive(), 0);
    EXPECT_GE(steps, 72 + tSHParticleComponent::kIdleUpdates);
    EXPECT_LE(steps, 74 + tSHParticleComponent::kIdleUpdates);
}

// "particletool dump" of the built effects prints a description that builds
// back to the same bytes, the new edges, polygons and spawn fields included.
TEST(ParticleEffectsFile, DumpsBackToTheSameBytes)
{
    ast::FileBuilder built;
    std::string error, text;
    ASSERT_TRUE(particles::CompileTextFile(WF_PARTICLE_EFFECTS, built, &error)) << error;
    ASSERT_TRUE(particles::DescribeFile(built.Bytes(), &text, &error)) << error;
    ast::FileBuilder again;
    ASSERT_TRUE(particles::CompileText(text, again, &error)) << error;
    EXPECT_EQ(again.Bytes(), built.Bytes());
    for (const char* entry : {"force wind", "plane tee_ground", "polygons ring", "sprite ring_spray 3",
                              "sprite trail_puff 3", "point ball_trail 3"})
        EXPECT_NE(text.find(std::string(entry) + "\n"), std::string::npos) << entry;
}

// The file's own emitter, started as a course would start it.
tPXEmitter* Started(const char* name)
{
    tPXEmitter* e = PXEmitter_Find((std::string("//CourseObjects/particles/") + name).c_str());
    if (e) {
        e->stopped = 0;
        e->Restart();
    }
    return e;
}

TEST_F(ParticleEffects, GravityPullsAt980UnitsASecondSquared)
{
    tPXEmitter* e = Started("water_land");
    ASSERT_NE(e, nullptr);
    e->Update();
    ASSERT_EQ(e->CountLive(), 64);
    const std::vector<pvector> before(e->velocities.begin(), e->velocities.end());
    e->Update();
    for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_NEAR(e->velocities[i].z - before[i].z, -980.0f / 3600.0f, 1e-4f) << "drop " << i;
        ASSERT_FLOAT_EQ(e->velocities[i].x, before[i].x);
    }
}

// The ball's trail: its point drops a puff every third frame of its flight,
// each where the ball was, and the puffs drift off on the wandering wind.
TEST_F(ParticleEffects, TheBallTrailDropsPuffsAlongItsFlightThatTheWindCarriesOff)
{
    tPXEmitter* trail = Started("ball_trail");
    ASSERT_NE(trail, nullptr);
    ASSERT_EQ(trail->GetTypeCode(), kPXPointEmitter_Code);
    tPXEmitter* puffs = trail->GetSpawnCopy();
    ASSERT_NE(puffs, nullptr) << "the trail feeds a copy of trail_puff";
    ASSERT_EQ(puffs->GetTypeCode(), kPXSpriteEmitter_Code);
    int dropped = 0;
    for (int frame = 0; frame < 30; ++frame) {
        const pvector ball = trail->positions[0];
        int32_t slot = puffs->ringIndex;
        static_cast<tPXWorldProcessAPI*>(trail)->Render(nullptr, PXCULL_ONSCREEN);
        // Each new puff left from where the ball was, then took one step of wind.
        for (; slot != puffs->ringIndex; slot = (slot + 1) % puffs->maxParticles, ++dropped) {
            const pvector d = puffs->positions[size_t(slot)] - ball;
            EXPECT_LT(d.Length(), 0.5f) << "frame " << frame << ": the puff is not where the ball was";
        }
    }
    // About one puff every 0.05 s of the half second (a phase that lands on
    // the interval's edge drops one more).
    EXPECT_GE(dropped, 10);
    EXPECT_LE(dropped, 12);
    EXPECT_EQ(puffs->CountLive(), dropped);
    float farthest = 0;
    for (int32_t i = 0; i < puffs->maxParticles; ++i)
        if (puffs->ages[size_t(i)] >= 0 && puffs->ages[size_t(i)] < puffs->lifespan)
            farthest = std::max(farthest, puffs->positions[size_t(i)].x);
    EXPECT_GT(farthest, 5.0f) << "the wind blows the puffs along +x";
    const tPXForce* wind = puffs->forces[0];
    ASSERT_NE(wind, nullptr);
    EXPECT_NE(wind->direction.x, 1.0f) << "the wind wanders";
    EXPECT_GT(wind->direction.Dot(wind->axis), 0.8f) << "but keeps near its axis";
}

// Drops leave the ring's edges and land on the tee's bounded square.
TEST_F(ParticleEffects, RingSprayLeavesTheRingAndLandsOnTheTee)
{
    tPXEmitter* e = Started("ring_spray");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->emitPolygon, nullptr);
    ASSERT_EQ(e->planeCount, 1);
    int born = 0, alongSides = 0;
    for (int frame = 0; frame < 90; ++frame) {
        e->Update();
        for (int32_t i = 0; i < e->maxParticles; ++i) {
            const size_t k = size_t(i);
            if (e->ages[k] < 0 || e->ages[k] >= 1.0f / 60.0f)
                continue;
            // One step old: it left from where it is less its velocity.
            const pvector from = e->positions[k] - e->velocities[k];
            const float r = std::sqrt(from.x * from.x + from.y * from.y);
            EXPECT_GE(r, 46.19f) << "drop " << i;
            EXPECT_LE(r, 50.01f) << "drop " << i;
            EXPECT_NEAR(from.z, 5.0f, 1e-3f);
            ++born;
            alongSides += r < 49.0f;
        }
    }
    EXPECT_EQ(born, 48);
    EXPECT_GT(alongSides, 12) << "drops leave along the octagon's sides, not only its corners";
    for (int32_t i = 0; i < e->maxParticles; ++i)
        EXPECT_GE(e->positions[size_t(i)].z, -0.01f) << "drop " << i << " fell through the tee";

    const tPXPlane* tee = e->planes[0];
    const struct {
        pvector at;
        bool inside;
    } points[] = {{{0, 0, 0}, true},    {{95, -95, 0}, true}, {{-95, 95, 0}, true}, {{105, 0, 0}, false},
                  {{-105, 0, 0}, false}, {{0, 105, 0}, false}, {{0, -105, 0}, false}};
    EXPECT_EQ(tee->edgeCount, 4);
    for (const auto& p : points)
        EXPECT_EQ(tee->Inside(p.at), p.inside) << p.at.x << "," << p.at.y;
}

TEST_F(ParticleEffects, EventsAfterTheComponentIsGoneAreIgnored)
{
    EXPECT_EQ(tSHParticleComponent::Current(), component);
    // A newer component is the current one until it goes; then none is.
    auto* newer = new tSHParticleComponent(course);
    EXPECT_EQ(tSHParticleComponent::Current(), newer);
    delete newer;
    EXPECT_EQ(tSHParticleComponent::Current(), nullptr);
    pvector at(0, 0, 0);
    SHParticle_PlayGrass(at, pvector(0, 0, 4), true);
    SHParticle_PlayWater(at, pvector(0, 0, 4));
    EXPECT_FLOAT_EQ(at.z, 0.0f);
    SHParticleComponent_ClearCourseEffects();
}

// Half the ripple's width and its alpha, from the vertices last written.
void RippleSizeAndAlpha(float* half, uint32_t* alpha)
{
    const auto& v = tSHWaterRippleModel::GetInstance()->GetVertices();
    *half = (v[0].position[0] - v[3].position[0]) * 0.5f;
    *alpha = v[0].colour >> 24;
}

TEST_F(ParticleEffects, ARippleSpreadsForThreeSecondsThenItsSlotFrees)
{
    // Its ring, which the course's textures bring.
    PCShader_RegisterType();
    PCMaterial_RegisterType();
    PCModel_RegisterType();
    if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
        PXAssetPool_RegisterType(PCBitmap_GetType());
    tPXAsset* ring = PXAssetPool_GetAsset("//CourseObjects/particles/water_02", kPXBitmap_Code, true);
    ASSERT_NE(ring, nullptr);
    pvector at(100, 200, 0);
    SHParticle_PlayWater(at, pvector(0, 0, -4));
    ASSERT_EQ(Slot(1).kind, tSHParticleComponent::kWaterRipple);
    ASSERT_TRUE(Slot(1).active);
    tSHWaterRippleModel* ripple = tSHWaterRippleModel::Existing();
    ASSERT_NE(ripple, nullptr);
    EXPECT_NE(ripple->GetRenderItem(), nullptr) << "drawn by the course's render component";
    EXPECT_FLOAT_EQ(ripple->GetCentre().z, 10.0f) << "5 above the splash";
    float half = 0;
    uint32_t alpha = 0;
    RippleSizeAndAlpha(&half, &alpha);
    EXPECT_FLOAT_EQ(half, 10.0f);
    EXPECT_EQ(alpha, 0x7Fu);
    const auto& v = ripple->GetVertices();
    EXPECT_FLOAT_EQ(v[0].position[0], 110.0f);
    EXPECT_FLOAT_EQ(v[0].position[1], 210.0f);
    EXPECT_FLOAT_EQ(v[0].position[2], 10.0f);
    EXPECT_EQ(ripple->GetIndices(), (std::array<uint16_t, 6>{0, 1, 3, 0, 3, 2}));

    for (int update = 1; update <= 188; ++update) {
        component->Update(0.016f);
        ASSERT_TRUE(Slot(1).active) << update;
        if (update == 94) {
            RippleSizeAndAlpha(&half, &alpha);
            EXPECT_NEAR(half, 75.2f, 0.01f) << "half-way through";
        }
    }
    RippleSizeAndAlpha(&half, &alpha);
    EXPECT_FLOAT_EQ(half, 148.5f);
    EXPECT_EQ(alpha, 2u);
    component->Update(0.016f);
    EXPECT_FALSE(Slot(1).active) << "ended on the 189th update";
    ring->DropRef();
}

TEST_F(ParticleEffects, AStoppedRippleDrawsOnceMoreAndASecondLandingRestartsIt)
{
    pvector at(0, 0, 0);
    SHParticle_PlayWater(at, pvector(0, 0, -4));
    for (int i = 0; i < 10; ++i)
        component->Update(0.016f);
    SHParticleComponent_ClearCourseEffects();
    component->Update(0.016f);
    float half = 0;
    uint32_t alpha = 0;
    RippleSizeAndAlpha(&half, &alpha);
    EXPECT_FLOAT_EQ(half, 148.5f) << "one last frame at its end";
    EXPECT_TRUE(Slot(1).active);
    component->Update(0.016f);
    EXPECT_FALSE(Slot(1).active);

    // Two landings in a row: the ring jumps to the second and starts again.
    SHParticle_PlayWater(at, pvector(0, 0, -4));
    for (int i = 0; i < 10; ++i)
        component->Update(0.016f);
    pvector second(500, 0, 0);
    SHParticle_PlayWater(second, pvector(0, 0, -4));
    tSHWaterRippleModel* ripple = tSHWaterRippleModel::Existing();
    EXPECT_FLOAT_EQ(ripple->GetCentre().x, 500.0f);
    EXPECT_FLOAT_EQ(ripple->GetAge(), 0.0f);
    RippleSizeAndAlpha(&half, &alpha);
    EXPECT_FLOAT_EQ(half, 10.0f);
}

TEST_F(ParticleEffects, TheRippleGoesWithTheComponent)
{
    auto* newer = new tSHParticleComponent(course);
    pvector at(0, 0, 0);
    SHParticle_PlayWater(at, pvector(0, 0, -4));
    ASSERT_TRUE(newer->GetSlot(1).active);
    ASSERT_NE(tSHWaterRippleModel::Existing(), nullptr);
    delete newer;
    EXPECT_EQ(tSHWaterRippleModel::Existing(), nullptr);
}

}  // namespace
