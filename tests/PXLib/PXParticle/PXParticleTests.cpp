// Particle emitters read from asset files: the generator, the chunk versions,
// rate and lifespan, emission timing, forces, planes, the spawn chain, sprite
// size and colour over life, model particles' spin and scale, and refused
// entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PXLib/PXAsset/AssetFileFixture.h"
#include "MS3DCull.h"
#include "PXParticle.h"
#include "PXRandom.h"
#include "tools/particletool/ParticleData.h"

namespace {

using particles::EmitterData;
using particles::ForceData;
using particles::PlaneData;
using particles::PolygonData;

// Each test here describes emitters as plain data, writes them to an asset file, loads that file
// and fetches the live object from the asset pool. It then steps the object with Update, or sets
// an age by hand and asks for a size, colour or matrix, and compares the result with worked
// numbers. A step is 1/60 s, so a speed of 60 units a second is one unit a frame.
class Particles : public asset_test::tAssetFileFixture {
protected:
    Particles() : tAssetFileFixture("//particles") {}
    void Startup() override
    {
        PXParticle_Startup();
        // Loading already draws random numbers (the spin axes, for instance), so both generators
        // are set before any file is read.
        PXParticle_SetSeed(0);
        PXRandom_SetSeed(0);
    }
    // The static counter is shared by all tests in the process, so no two loads use the same file
    // name. Tests that expect an entry to be refused ignore the result and look for the emitter
    // instead.
    bool LoadAll(const std::function<void(ast::FileBuilder&)>& entries)
    {
        static int file = 0;
        return Load(entries, false, "p" + std::to_string(file++) + ".ast");
    }
    // An emitter may be stored under any of three type codes, so the name is tried with each in
    // turn. The reference gained by the lookup is dropped before returning: callers borrow the
    // pointer and must finish with it before they load the next file.
    tPXEmitter* Emitter(const std::string& name)
    {
        tPXAsset* a = PXAssetPool_GetAsset((group + "/" + name).c_str(), kPXSpriteEmitter_Code, false);
        if (!a)
            a = PXAssetPool_GetAsset((group + "/" + name).c_str(), kPXPointEmitter_Code, false);
        if (!a)
            a = PXAssetPool_GetAsset((group + "/" + name).c_str(), kPXModelEmitter_Code, false);
        if (a)
            a->DropRef();
        return static_cast<tPXEmitter*>(a);
    }
    // One emitter entry, loaded; null when it was refused.
    tPXEmitter* LoadOne(const EmitterData& d, const std::string& name = "fx")
    {
        LoadAll([&](ast::FileBuilder& f) { d.WriteEntry(f, name); });
        tPXEmitter* e = Emitter(name);
        // A refused emitter can still be in the pool with an empty age list, so empty ages count
        // as refusal. The exception is a description that asks for 0 particles, where an empty
        // list is the right result.
        return e && !e->ages.empty() ? e : (e && d.maxParticles == 0 ? e : nullptr);
    }
    // Every particle leaves straight along z at `speed` units a second.
    static EmitterData Straight(int32_t count, float speed)
    {
        // No speed variation and a long life leave the path predictable: at speed 600 a particle
        // moves 10 units a frame, and tests that need deaths shorten the lifespan themselves.
        EmitterData d;
        d.maxParticles = count;
        d.emitSpeed = speed;
        d.emitVariation = 0;
        d.lifespan = 10;
        return d;
    }
};

// The seed moves on once per draw, and the draw is the new seed modulo 131071, fitted to the
// range. The first seed, 1079528463, leaves 27707, so RandInt(1000) gives 707; the second leaves
// 88141, so RandFloat(2) gives about 1.345.
TEST(ParticleGenerator, SeedSequenceAndDraws)
{
    PXParticle_SetSeed(0);
    EXPECT_EQ(PXParticle_GetSeed(), 0u);
    PXParticle_RandInt(7);
    EXPECT_EQ(PXParticle_GetSeed(), 1079528463u);
    // A range of 0 still uses up a step of the sequence, so later draws do not depend on whether a
    // range was empty.
    PXParticle_RandInt(0);
    EXPECT_EQ(PXParticle_GetSeed(), 800538738u);
    PXParticle_SetSeed(0);
    EXPECT_EQ(PXParticle_RandInt(1000), (1079528463u % 131071u) % 1000u);
    EXPECT_FLOAT_EQ(PXParticle_RandFloat(2.0f), float(800538738u % 131071u) * 2.0f / 131071.0f);
    // The modulo by the range has to be skipped for 0, which would be a division by zero.
    EXPECT_EQ(PXParticle_RandInt(0), 0u);
}

TEST_F(Particles, EveryChunkVersionLoadsItsFields)
{
    struct Case {
        uint32_t version;
        bool wobble;
    } cases[] = {{1, false}, {2, true}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        EmitterData d = Straight(4, 120);
        d.version = c.version;
        // Versions 1 and 2 take their placement from position and direction, version 3 from the
        // matrix. Both are filled with the same point, so one set of translation checks serves all
        // three.
        d.position = {5, 6, 7};
        // The length of 3 is deliberate: the matrix must hold the direction scaled down to 1.
        d.direction = {0, 3, 0};
        d.matrix[12] = 5, d.matrix[13] = 6, d.matrix[14] = 7;
        d.wobble[0] = 2.5f;
        d.wobble[2] = 0.5f;
        tPXEmitter* e = LoadOne(d, "v" + std::to_string(c.version));
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(e->emitterMatrix.m[3][0], 5);
        EXPECT_FLOAT_EQ(e->emitterMatrix.m[3][1], 6);
        EXPECT_FLOAT_EQ(e->emitterMatrix.m[3][2], 7);
        // Row 0 is where the x axis lands and row 1 where y lands, so a quarter turn reads (0, 1)
        // and (-1, 0).
        if (c.version == 3) {
            // The stored identity after a quarter turn about z: x goes to y.
            EXPECT_NEAR(e->emitterMatrix.m[0][0], 0, 1e-6);
            EXPECT_NEAR(e->emitterMatrix.m[0][1], 1, 1e-6);
            EXPECT_NEAR(e->emitterMatrix.m[1][0], -1, 1e-6);
        } else {
            // The z axis is the normalised direction.
            EXPECT_NEAR(e->emitterMatrix.m[2][1], 1, 1e-6);
        }
        // The description sets a wobble for every version, but a version 1 chunk has no room for
        // it: the amplitude stays 0 and no per-particle wobbles are made.
        EXPECT_FLOAT_EQ(e->wobbleAmplitude, c.wobble ? 2.5f : 0.0f);
        EXPECT_EQ(e->wobbles.size(), c.wobble ? 4u : 0u);
        // 120 units a second over 60 frames.
        EXPECT_FLOAT_EQ(e->speedPerFrame, 2.0f);
        EXPECT_EQ(e->stopped, 0);
    }
}

TEST_F(Particles, RateAndLifespanAreReconciled)
{
    // The last case sits on the cap itself, 64 x 60 = 3840, and is kept. Its pool is used up in 64
    // / 3840 s, well within the life of 1 s, so nothing stretches. In the third case 100 particles
    // at 20 a second take 5 s to emit, and the life grows to that.
    struct Case {
        int32_t count;
        float lifespan, rate;
        float wantRate, wantLifespan;
    } cases[] = {
        {64, 2.0f, 0.0f, 32.0f, 2.0f},          // rate 0: count / lifespan
        {10, 1.0f, 1000.0f, 600.0f, 1.0f},      // above count x 60: cut
        {100, 1.0f, 20.0f, 20.0f, 5.0f},        // too slow for the pool: the life stretches
        {64, 1.0f, 3840.0f, 3840.0f, 1.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        EmitterData d = Straight(c.count, 60);
        d.lifespan = c.lifespan;
        d.emitRate = c.rate;
        tPXEmitter* e = LoadOne(d, "r" + std::to_string(n++));
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(e->emitRate, c.wantRate);
        EXPECT_FLOAT_EQ(e->lifespan, c.wantLifespan);
    }
}

// The lookup is a table of polygon numbers in which a polygon owns entries in proportion to its
// area, so an evenly drawn entry picks a point evenly over the whole surface.
TEST_F(Particles, PolygonLookupSharesEntriesByArea)
{
    PolygonData two;
    // Type 3 is a triangle, half of the 2 x 2 that its edges span; type 4 is the full
    // parallelogram, 3 x 2.
    two.polys.push_back({3, {0, 0, 0}, {2, 0, 0}, {0, 2, 0}});  // area 2
    two.polys.push_back({4, {0, 0, 0}, {3, 0, 0}, {0, 2, 0}});  // area 6
    PolygonData many;
    for (int i = 0; i < 100; ++i)
        many.polys.push_back({4, {float(i), 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ASSERT_TRUE(LoadAll([&](ast::FileBuilder& f) {
        two.WriteEntry(f, "two");
        many.WriteEntry(f, "many");
    }));
    auto* p = Find<tPXPolygon>("two", kPXPolygon_Code);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->lookup.size(), 128u);
    int owned[2] = {};
    for (int16_t k : p->lookup)
        ++owned[k];
    // Areas 2 and 6 out of 8 share the 128 entries as 32 and 96.
    EXPECT_EQ(owned[0], 32);
    EXPECT_EQ(owned[1], 96);
    auto* m = Find<tPXPolygon>("many", kPXPolygon_Code);
    ASSERT_NE(m, nullptr);
    // A hundred equal polygons get a longer table, two entries each, so that none is left without
    // a share.
    EXPECT_EQ(m->lookup.size(), 200u);
    EXPECT_EQ(m->lookup.back(), 99);
    // Polygon numbers past 16 bits would index outside the list: refused.
    PolygonData huge;
    // The last of 32769 polygons has number 32768, one more than an int16_t holds; stored there it
    // would turn negative.
    huge.polys.assign(32769, {2, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    LoadAll([&](ast::FileBuilder& f) { huge.WriteEntry(f, "huge"); });
    auto* h = Find<tPXPolygon>("huge", kPXPolygon_Code);
    // Absence from the pool is accepted too. What matters is that no negative index can be read
    // from a table that exists.
    if (h) {
        for (int16_t k : h->lookup)
            ASSERT_GE(k, 0);
    }
}

TEST_F(Particles, UniformForceGivesTheClosedFormPath)
{
    ForceData gravity;
    gravity.strength = 980;  // units per second squared
    EmitterData d = Straight(1, 600);  // 10 units a frame along +z
    d.version = 2;
    d.position = {1, 2, 3};
    d.direction = {0, 0, 1};
    d.forces = {"gravity"};
    LoadAll([&](ast::FileBuilder& f) {
        gravity.WriteEntry(f, "gravity");
        d.WriteEntry(f, "fx");
    });
    tPXEmitter* e = Emitter("fx");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->forceCount, 1);
    // The change of speed per frame, in units a frame: 980 is divided by 60 twice.
    const float dv = -980.0f / 3600.0f;
    for (int k = 1; k <= 50; ++k) {
        e->Update();
        // The force changes the velocity before the position moves, so frame k adds k times dv and
        // the sum is k(k+1)/2. After one frame z is 3 + 10 - 0.272 = 12.728. Moving first would
        // give k(k-1)/2 and fail at step 1.
        const float z = 3 + k * 10.0f + dv * float(k) * float(k + 1) / 2.0f;
        ASSERT_NEAR(e->positions[0].z, z, 1e-3f) << "step " << k;
        ASSERT_FLOAT_EQ(e->positions[0].x, 1);
    }
}

TEST_F(Particles, BirthsFollowTheRateAndOverrunIsKept)
{
    EmitterData d = Straight(4, 60);
    d.emitRate = 60;  // one a frame
    d.lifespan = 1;
    tPXEmitter* e = LoadOne(d);
    ASSERT_NE(e, nullptr);
    for (int k = 1; k <= 6; ++k) {
        e->Update();
        // One birth a frame fills the pool of 4 by frame 4. The life is 60 frames, so nothing has
        // died by frame 6 and the count stays level.
        EXPECT_EQ(e->CountLive(), std::min(k, 4)) << "step " << k;
    }
    // A particle 0.01 s past its life comes back at age 0.01.
    e->ages[0] = 1.0f - 1.0f / 60.0f + 0.01f;
    e->Update();
    // The update adds 1/60 to give an age of 1.01, and the 0.01 beyond the life is carried into
    // the next one. Restarting at 0 would make the births slip behind the rate.
    EXPECT_NEAR(e->ages[0], 0.01f, 1e-5f);
}

TEST_F(Particles, StoppedEmitterFinishesItsParticlesAndIsCulled)
{
    EmitterData d = Straight(4, 60);
    d.emitRate = 60;
    d.lifespan = 0.05f;  // three frames
    d.maxParticles = 4;
    tPXEmitter* e = LoadOne(d);
    ASSERT_NE(e, nullptr);
    // Loading stretches the life to 4 / 60 = 0.067 s, the time the rate needs to go through the
    // pool, so the three-frame life is put back by hand.
    e->lifespan = 0.05f;
    e->Update();
    e->Update();
    ASSERT_GT(e->CountLive(), 0);
    e->stopped = 1;
    // A negative age marks a particle that is not born yet. After two frames the fourth one is
    // still waiting.
    const float waiting = e->ages[3];
    ASSERT_LT(waiting, 0.0f);
    // Five frames outlast the three-frame life, so those already born are gone, and a stopped
    // emitter does not bring them back.
    for (int k = 0; k < 5; ++k)
        e->Update();
    EXPECT_EQ(e->CountLive(), 0);
    EXPECT_FLOAT_EQ(e->ages[3], waiting);  // unborn ones keep waiting
    // The caller passes on-screen, yet an emitter with nothing alive reports itself culled.
    EXPECT_EQ(e->Cull(PXCULL_ONSCREEN, nullptr), PXCULL_CULLED);
}

TEST_F(Particles, PlanesBounceInsideTheirEdgesAndKill)
{
    PlaneData floor;  // z = 0, only for x >= 0
    floor.elasticity = 0.5f;
    floor.friction = 0;
    // An edge is a point and a direction along the border. This one runs along y through the
    // origin and leaves x >= 0 as the inside.
    floor.edges.push_back({{0, 0, 0}, {0, 1, 0}});
    EmitterData d = Straight(1, 600);
    d.version = 2;
    d.direction = {0, 0, -1};
    d.planes = {"floor"};
    struct Case {
        float x;
        bool die;
        const char* what;
    } cases[] = {{5, false, "inside: bounces"}, {-5, false, "outside its edge: passes"}, {5, true, "dies"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.position = {c.x, 0, 25};
        // Without respawn a dead particle stays dead, so a live count of 0 can be read after the
        // collision.
        d.respawn = 0;
        d.dieOnCollision = c.die;
        d.spawnEmitter = "nothing";  // the collision flags come with a spawn name
        const std::string name = "fx" + std::to_string(n++);
        LoadAll([&](ast::FileBuilder& f) {
            floor.WriteEntry(f, "floor");
            d.WriteEntry(f, name);
        });
        tPXEmitter* e = Emitter(name);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->planeCount, 1);
        // Frames 1 and 2 reach z 15 and 5; frame 3 would cross to -5.
        for (int k = 0; k < 3; ++k)
            e->Update();
        if (c.die) {
            EXPECT_EQ(e->CountLive(), 0);
        } else if (c.x > 0) {
            EXPECT_NEAR(e->positions[0].z, 1.0f, 1e-4f);  // on the plane, one unit back
            // The speed of -10 a frame is turned round and halved by the elasticity of 0.5.
            EXPECT_NEAR(e->velocities[0].z, 5.0f, 1e-4f);
        } else {
            // Beyond the edge the plane has no effect: 25 - 3 x 10 = -5, with the speed unchanged.
            EXPECT_NEAR(e->positions[0].z, -5.0f, 1e-4f);
            EXPECT_NEAR(e->velocities[0].z, -10.0f, 1e-4f);
        }
    }
}

// The push points from the centre to the particle, and here that distance is 0, so normalising it
// would divide by zero. With no emit speed the particle sits exactly there. The velocity check
// also catches a NaN, which equals nothing.
TEST_F(Particles, RadialForceAtItsCentreDoesNothing)
{
    ForceData push;
    push.type = 1;
    push.location = {0, 0, 0};
    EmitterData d = Straight(1, 0);
    d.forces = {"push"};
    LoadAll([&](ast::FileBuilder& f) {
        push.WriteEntry(f, "push");
        d.WriteEntry(f, "fx");
    });
    tPXEmitter* e = Emitter("fx");
    ASSERT_NE(e, nullptr);
    e->Update();
    EXPECT_EQ(e->velocities[0].LengthSq(), 0.0f);
    EXPECT_TRUE(std::isfinite(e->positions[0].x));
}

// A parent does not add particles to the emitter it names, but to a copy of its own, so that other
// users of the child are not disturbed. The copy gives birth to nothing by itself and waits for
// the parent's particles to die.
TEST_F(Particles, SpawnChainFeedsAPrivateCopy)
{
    EmitterData child = Straight(8, 60);
    child.lifespan = 0.5f;
    child.spawnEmitter = "";  // the child's own generations
    EmitterData parent = Straight(2, 120);
    parent.sprite = false;
    parent.lifespan = 0.1f;
    parent.emitRate = 20;
    parent.spawnEmitter = "child";
    parent.spawnOnDeath = 1;
    parent.spawnGenerations = 1;
    parent.spawnCount = 3;
    ASSERT_TRUE(LoadAll([&](ast::FileBuilder& f) {
        child.WriteEntry(f, "child");
        parent.WriteEntry(f, "trail");
    }));
    tPXEmitter* e = Emitter("trail");
    ASSERT_NE(e, nullptr);
    tPXEmitter* copy = e->GetSpawnCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "child_spawn");
    EXPECT_NE(copy, Emitter("child"));
    // With respawn off, a spawned particle lives once and its place becomes free for a later
    // spawn.
    EXPECT_EQ(copy->respawn, 0);
    // One generation number per particle, whatever the maximum.
    ASSERT_EQ(copy->generations.size(), size_t(copy->maxParticles));
    EXPECT_EQ(copy->CountLive(), 0);
    // The parent's particles die after their (stretched) life and feed the copy.
    for (int k = 0; k < 120 && copy->CountLive() == 0; ++k)
        static_cast<tPXWorldProcessAPI*>(e)->Render(nullptr, PXCULL_ONSCREEN);
    // The loop ends at the first frame with live children, so this is the spawn count of a single
    // death. Parents are born three frames apart (20 a second) and so do not die in the same
    // frame.
    EXPECT_EQ(copy->CountLive(), 3);
    // Children start at the parent's scale (1 for a point parent).
    EXPECT_FLOAT_EQ(copy->scales[0], 1.0f);
}

TEST_F(Particles, SpriteSizeGrowsAndShrinks)
{
    EmitterData d = Straight(1, 0);
    d.lifespan = 1;
    d.size = 2;
    d.growTime = 0.2f;
    d.shrinkTime = 0.3f;
    auto* e = static_cast<tPXSpriteEmitter*>(LoadOne(d));
    ASSERT_NE(e, nullptr);
    // The emitter stores the size times the square root of 2, about 2.828 here, and the shares
    // below are parts of that.
    const float full = 2.0f * std::sqrt(2.0f);
    ASSERT_NEAR(e->scales[0], full, 1e-5f);
    // Growth runs from age 0 to 0.2, so 0.1 is half way. Shrinking starts at 1 - 0.3 = 0.7, and at
    // 0.85 there is 0.15 of 0.3 left, half again.
    struct Case {
        float age, share;
    } cases[] = {{0.1f, 0.5f}, {0.2f, 1}, {0.45f, 1}, {0.7f, 1}, {0.85f, 0.5f}};
    for (const Case& c : cases) {
        e->ages[0] = c.age;
        EXPECT_NEAR(e->SizeAt(0), full * c.share, 1e-4f) << "age " << c.age;
    }
}

// A model emitter's chunk: every field after the emitter chunk, the model
// looked up by name without being made (an unknown one draws nothing), and a
// chunk cut short refused.
TEST_F(Particles, ModelEmitterChunkLoadsItsFields)
{
    EmitterData d = Straight(3, 60);
    d.model = true;
    d.material = "//nowhere/clod";
    d.size = 0.75f, d.sizeSpread = 0.25f, d.growTime = 0.1f, d.shrinkTime = 0.2f;
    d.spinSpeed = 6, d.spinSpeedSpread = 0.5f, d.startAngle = 1.5f, d.startAngleSpread = 0.125f;
    d.randomAxis = 0, d.spinAxis = {0, 1, 0}, d.reserved = 42;
    auto* e = static_cast<tPXModelEmitter*>(LoadOne(d, "clods"));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetTypeCode(), kPXModelEmitter_Code);
    // The values all differ, so two fields read in the wrong order show up. Both lists must keep
    // the same order.
    const float want[] = {0.75f, 0.25f, 0.1f, 0.2f, 6, 0.5f, 1.5f, 0.125f, 42};
    const float got[] = {e->scale,    e->scaleSpread,   e->growTime, e->shrinkTime,   e->spinSpeed,
                         e->spinVariation, e->phase, e->phaseVariation, e->reserved};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << "field " << i;
    EXPECT_EQ(e->randomAxis, 0);
    EXPECT_FLOAT_EQ(e->spinAxis.y, 1);
    EXPECT_EQ(e->spinAxes.size(), 3u);
    EXPECT_EQ(e->angleSpeeds.size(), 3u) << "a spinning emitter keeps angle speeds";
    // An unknown model name leaves both pointers null, and the Update and Draw below have to cope
    // with that.
    EXPECT_EQ(e->emitAsset, nullptr);
    EXPECT_EQ(e->GetDrawModel(), nullptr);
    e->Update();
    e->Draw();
    // Neither loading nor drawing may have made a model under that name.
    EXPECT_EQ(PXAssetPool_GetAsset("//nowhere/clod", kPXModel_Code, false), nullptr);
    // Cut after the model's name and scale.
    LoadAll([&](ast::FileBuilder& f) {
        f.BeginEntry(ast::Code("PRMD"), "cut", 3);
        EmitterData whole = d;
        ast::Out o;
        whole.Write(o);
        const std::vector<uint8_t>& bytes = o.Bytes();
        // The last twelve fields of four bytes are left off: the scale spread, the two times, four
        // spin values, the random-axis switch, the three axis parts and the reserved value.
        const size_t cut = bytes.size() - 4 * 12;
        for (size_t i = 0; i < cut; ++i)
            f.Data().U8(bytes[i]);
        f.EndEntry();
    });
    tPXEmitter* cut = Emitter("cut");
    EXPECT_TRUE(cut == nullptr || cut->ages.empty());
}

// Model particles: a fixed axis for all or a unit axis each, the spin about
// it, and the scale rising over growTime and falling over shrinkTime.
TEST_F(Particles, ModelParticlesSpinAboutTheirAxesAndScaleOverLife)
{
    EmitterData d = Straight(8, 60);
    d.model = true;
    d.lifespan = 1;
    d.spinSpeed = 3;
    d.randomAxis = 0, d.spinAxis = {0, 0, 1};
    auto* fixed = static_cast<tPXModelEmitter*>(LoadOne(d, "fixed"));
    ASSERT_NE(fixed, nullptr);
    for (const pvector& a : fixed->spinAxes)
        EXPECT_TRUE(a.x == 0 && a.y == 0 && a.z == 1);

    // A quarter turn about z at scale 2: x goes to y; then the scale over life.
    tPXModelEmitter& e = *fixed;
    e.growTime = 0.4f, e.shrinkTime = 0.2f;
    e.positions[0] = pvector(10, 20, 30);
    e.angles[0] = 1.57079633f;
    e.scales[0] = 2;
    // At age 0.1 a quarter of the growth is done: 2 x 0.25 = 0.5. Shrinking starts at 0.8, so at
    // 0.9 half of 2 is left.
    struct Case {
        float age, scale;
    } cases[] = {{0.1f, 0.5f}, {0.4f, 2}, {0.6f, 2}, {0.9f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("age " + std::to_string(c.age));
        e.ages[0] = c.age;
        msmatrix m;
        e.ParticleMatrix(0, &m);
        EXPECT_NEAR(m.m[0][0], 0, 1e-3f);
        EXPECT_NEAR(m.m[0][1], c.scale, 1e-3f);
        EXPECT_NEAR(m.m[1][0], -c.scale, 1e-3f);
        EXPECT_NEAR(m.m[2][2], c.scale, 1e-3f);
        EXPECT_FLOAT_EQ(m.m[3][0], 10);
        EXPECT_FLOAT_EQ(m.m[3][2], 30);
    }
    // A scale of exactly 1 leaves the rotation as the table gives it.
    e.scales[0] = 1;
    // Age 0.5 lies between the end of growth (0.4) and the start of shrinking (0.8), so the factor
    // is 1 and exact comparison is possible.
    e.ages[0] = 0.5f;
    e.angles[0] = 0;
    msmatrix m;
    e.ParticleMatrix(0, &m);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[1][1], 1.0f);
    EXPECT_EQ(m.m[2][2], 1.0f);
    EXPECT_EQ(m.m[0][1], 0.0f);
    // The spin advances by the particle's speed each update.
    e.angles[0] = 0;
    e.angleSpeeds[0] = 3;
    const float before = e.angles[0];
    e.Update();
    // 3 radians a second over one frame is 0.05.
    EXPECT_NEAR(e.angles[0] - before, 3.0f / 60.0f, 1e-5f);

    // Random axes (the file loaded next replaces the one above).
    d.randomAxis = 1;
    // From this load on, the fixed emitter and the reference to it must not be used.
    auto* tumbling = static_cast<tPXModelEmitter*>(LoadOne(d, "tumbling"));
    ASSERT_NE(tumbling, nullptr);
    for (const pvector& a : tumbling->spinAxes)
        EXPECT_NEAR(a.Length(), 1.0f, 1e-5f);
    EXPECT_NE(tumbling->spinAxes[0].x, tumbling->spinAxes[1].x) << "every particle draws its own axis";
}

TEST_F(Particles, ColourOverLife)
{
    EmitterData d = Straight(1, 0);
    d.lifespan = 1;
    d.colours[0][0] = 0, d.colours[0][3] = 200;  // start: red 0
    d.colours[1][0] = 100;                       // middle: red 100
    d.colours[2][0] = 200, d.colours[2][3] = 0;  // end: red 200
    d.colourMid = 0.25f;
    // Mode 1 holds the start colour, mode 2 runs straight from start to end, and mode 3 goes
    // through the middle colour at 0.25. Steps are cut towards zero: half way from alpha 200 to
    // 255 is 200 + 27 = 227, and half way from 255 to 0 is 255 - 127 = 128.
    struct Case {
        int32_t mode;
        float age;
        uint32_t red, alpha;
    } cases[] = {{1, 0.5f, 0, 200}, {2, 0.5f, 100, 100}, {3, 0.125f, 50, 227}, {3, 0.25f, 100, 255},
                 {3, 0.625f, 150, 128}};
    int n = 0;
    for (const Case& c : cases) {
        d.colourInterpolate = c.mode;
        auto* e = static_cast<tPXPointEmitter*>(LoadOne(d, "c" + std::to_string(n++)));
        ASSERT_NE(e, nullptr);
        const uint32_t colour = e->ColourAt(c.age);
        // The colour is packed with alpha in the top byte and red in the next.
        EXPECT_EQ((colour >> 16) & 0xFF, c.red) << "mode " << c.mode << " age " << c.age;
        EXPECT_EQ(colour >> 24, c.alpha) << "mode " << c.mode << " age " << c.age;
    }
}

TEST_F(Particles, RefusedEntries)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*change)(EmitterData&);
    } cases[] = {
        {"lifespan 0", [](EmitterData& d) { d.lifespan = 0; }},
        {"16385 particles", [](EmitterData& d) { d.maxParticles = 16385; }},
        {"generations past 16384",
         [](EmitterData& d) {
             // The count is only half of 16384; this case is about the generations that come on
             // top of it.
             d.maxParticles = 8192;
             d.spawnEmitter = "other";
             d.spawnGenerations = 2;
         }},
        {"path interval 0",
         [](EmitterData& d) {
             d.spawnEmitter = "other";
             d.spawnAlongPath = 1;
             d.spawnInterval = 0;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case changes a fresh, valid description, so the one change is what gets it
        // refused.
        EmitterData d = Straight(4, 60);
        c.change(d);
        EXPECT_EQ(LoadOne(d, "bad" + std::to_string(n++)), nullptr);
    }
    EmitterData d = Straight(4, 60);
    // A NaN makes every ordered comparison false, so a check that only looks for values too small
    // or too large would let it in.
    d.emitSpeed = nan;
    EXPECT_EQ(LoadOne(d, "nan"), nullptr);
    // A short entry: the emitter chunk cut after the matrix.
    LoadAll([&](ast::FileBuilder& f) {
        f.BeginEntry(ast::Code("PRSP"), "short", 3);
        // Every fifth of the 16 values is 1, which makes an identity matrix. The matrix itself is
        // valid, and only the rest of the chunk is missing.
        for (int i = 0; i < 16; ++i)
            f.Data().F32(i % 5 == 0 ? 1.0f : 0.0f);
        f.EndEntry();
    });
    tPXEmitter* s = Emitter("short");
    EXPECT_TRUE(s == nullptr || s->ages.empty());
    // No particles is an empty emitter that steps and draws nothing.
    EmitterData none = Straight(0, 60);
    tPXEmitter* e = LoadOne(none, "none");
    ASSERT_NE(e, nullptr);
    e->Update();
    EXPECT_EQ(e->CountLive(), 0);
}

TEST_F(Particles, TwoRunsAreBitIdentical)
{
    // Turbulence, spreads and wobble are all switched on so that the result depends on many random
    // draws, at loading and at each step.
    ForceData wind;
    wind.axis = {1, 0, 0};
    wind.strength = 300;
    wind.turbulence = 0.2f;
    PlaneData ground;
    EmitterData d;
    d.maxParticles = 64;
    d.offAxis = 0.5f;
    d.offAxisSpread = 0.3f;
    d.offPlaneSpread = 3.1f;
    d.forces = {"wind"};
    d.planes = {"ground"};
    d.position = {0, 0, 50};
    d.matrix[14] = 50;
    d.wobble[0] = 3, d.wobble[1] = 0.5f, d.wobble[2] = 0.4f;
    std::vector<float> runs[2];
    for (int r = 0; r < 2; ++r) {
        // The seeds go back before the load, not after it, because loading draws numbers as well.
        PXParticle_SetSeed(0);
        PXRandom_SetSeed(0);
        // Each run has its own names, so the second cannot be handed an emitter that the first has
        // already stepped.
        const std::string suffix = std::to_string(r);
        LoadAll([&](ast::FileBuilder& f) {
            wind.WriteEntry(f, "wind" + suffix);
            ground.WriteEntry(f, "ground" + suffix);
            EmitterData e = d;
            e.forces = {"wind" + suffix};
            e.planes = {"ground" + suffix};
            e.WriteEntry(f, "run" + suffix);
        });
        tPXEmitter* e = Emitter("run" + suffix);
        ASSERT_NE(e, nullptr);
        for (int k = 0; k < 90; ++k)
            e->Update();
        for (const pvector& p : e->positions)
            runs[r].insert(runs[r].end(), {p.x, p.y, p.z});
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    // Comparing bytes is stricter than comparing floats: 0 and -0 count as different. The sizes
    // are checked first because this reads the first run's length from both.
    EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(float)), 0);
}

}  // namespace
