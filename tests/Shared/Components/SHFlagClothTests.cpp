// The flag's cloth without a device: its grid of springs and strip, the
// sub-steps a frame takes, the wind it feels, how it hangs and flies, and
// that it stays finite and calm at every frame time.
#include "Shared/Components/SHFlagComponent.h"


#include <gtest/gtest.h>

#include <cmath>

namespace {

using tCloth = tSHFlagClothModel;
constexpr float kClothPi = 3.14159265f;

// A flag's cloth, pinned along its first column as the component pins it.
std::unique_ptr<tCloth> MakeFlag()
{
    auto cloth = std::make_unique<tCloth>("cloth", 0);
    cloth->Build(0.5f, 9, 6, 40.64f, 30.48f, nullptr);
    for (int32_t j = 0; j <= 6; ++j)
        cloth->Pin(0, j, pvector(0.0f, 0.0f, -30.48f * float(j) / 6.0f));
    return cloth;
}

// Seconds of frames of dt in a steady wind.
void Fly(tCloth& cloth, const pvector& wind, float dt, float seconds)
{
    const int32_t frames = int32_t(seconds / dt);
    for (int32_t i = 0; i < frames; ++i)
        cloth.Step(wind, dt, tCloth::SubSteps(dt), -1);
}

// The middle of a column of particles.
pvector ColumnMiddle(const tCloth& cloth, int32_t column)
{
    pvector sum;
    for (int32_t j = 0; j < cloth.GetRows(); ++j)
        sum = sum + cloth.At(column, j).position;
    return sum * (1.0f / float(cloth.GetRows()));
}

TEST(FlagCloth, NineBySixCellsGiveItsSpringsStripAndTriangles)
{
    auto cloth = MakeFlag();
    EXPECT_EQ(cloth->GetColumns(), 10);
    EXPECT_EQ(cloth->GetRows(), 7);
    EXPECT_EQ(cloth->GetSprings().size(), 231u);
    EXPECT_EQ(cloth->GetStructuralCount(), 63 + 60);
    EXPECT_EQ(cloth->GetShearCount(), 108);
    EXPECT_EQ(cloth->GetStrip().size(), 125u);
    EXPECT_EQ(cloth->GetTriangles().size(), 108u);
    // Every triangle of the strip is a real one: three different particles.
    for (const tCloth::tTriangle& t : cloth->GetTriangles()) {
        const auto& s = cloth->GetStrip();
        const uint16_t a = s[size_t(t.first)], b = s[size_t(t.first + 1)], c = s[size_t(t.first + 2)];
        EXPECT_TRUE(a != b && b != c && a != c) << "triangle at " << t.first;
    }
    // A corner belongs to one or two triangles, an inner particle to six.
    EXPECT_EQ(cloth->At(4, 3).triangleCount, 6);
    EXPECT_NEAR(cloth->At(4, 3).inverseCount, 1.0f / 6.0f, 1e-6f);
    // Rest lengths come from the built grid.
    EXPECT_NEAR(cloth->GetSprings()[0].rest, 40.64f / 9.0f, 1e-4f);
    EXPECT_NEAR(cloth->GetSprings()[230].rest, std::hypot(40.64f / 9.0f, 30.48f / 6.0f), 1e-4f);
    EXPECT_FLOAT_EQ(cloth->GetSprings()[230].stiffness, 1.3f);
}

TEST(FlagCloth, SubStepsAndTheWindTheClothFeels)
{
    const struct {
        float dt;
        int32_t n;
    } steps[] = {{0.1f, 16}, {1.0f / 60.0f, 3}, {1.0f / 240.0f, 1}, {0.0f, 1}, {NAN, 1}};
    for (const auto& s : steps)
        EXPECT_EQ(tCloth::SubSteps(s.dt), s.n) << s.dt;

    const struct {
        float speed, felt;
    } winds[] = {{250.0f, 353.55f}, {600.0f, 600.0f}, {0.0f, 30.0f}, {10.0f, 30.0f}, {NAN, 30.0f}, {INFINITY, 30.0f}};
    for (const auto& w : winds)
        EXPECT_NEAR(tCloth::EffectiveWindSpeed(pvector(0.0f, w.speed, 0.0f)), w.felt, 0.01f) << w.speed;

    // The force a particle gets beside gravity and its springs points within
    // 0.3 rad of the wind (along x for a calm).
    const struct {
        pvector wind;
        float heading, felt;
    } cases[] = {{pvector(250, 0, 0), 0.0f, 353.55f},
                 {pvector(0, -600, 0), -kClothPi / 2, 600.0f},
                 {pvector(0, 0, 0), 0.0f, 30.0f},
                 {pvector(NAN, 3, 0), 0.0f, 30.0f}};
    for (const auto& c : cases) {
        for (int trial = 0; trial < 40; ++trial) {
            auto cloth = MakeFlag();
            cloth->ComputeForces();
            const pvector before = cloth->At(5, 3).force;
            cloth->Integrate(0.001f, c.wind);
            const pvector wind = cloth->At(5, 3).force - before + pvector(0.0f, 0.0f, 980.0f * 0.5f);
            EXPECT_NEAR(wind.Length(), c.felt, 0.05f);
            EXPECT_NEAR(wind.z, 0.0f, 1e-3f);
            const float off = std::remainder(std::atan2(wind.y, wind.x) - c.heading, 2.0f * kClothPi);
            EXPECT_LE(std::fabs(off), 0.3f + 1e-4f);
        }
    }
}

TEST(FlagCloth, WithoutWindItHangsAndInAStrongWindItStreamsDownwind)
{
    auto calm = MakeFlag();
    Fly(*calm, pvector(), 1.0f / 60.0f, 20.0f);
    // The free edge hangs below the pinned edge.
    const pvector d = ColumnMiddle(*calm, 9) - ColumnMiddle(*calm, 0);
    const float fromDown = std::acos(std::clamp(-d.z / d.Length(), -1.0f, 1.0f)) * 180.0f / kClothPi;
    EXPECT_LT(fromDown, 15.0f);

    // Downwind and below level, flatter as the wind rises.
    const auto droop = [](float speed, const pvector& heading) {
        auto cloth = MakeFlag();
        Fly(*cloth, heading * speed, 1.0f / 60.0f, 20.0f);
        const pvector d = ColumnMiddle(*cloth, 9) - ColumnMiddle(*cloth, 0);
        const float along = d.x * heading.x + d.y * heading.y;
        EXPECT_GT(along, 0.0f) << "the cloth lies downwind";
        return std::atan2(-d.z, std::hypot(d.x, d.y)) * 180.0f / kClothPi;
    };
    for (const pvector& heading : {pvector(1, 0, 0), pvector(0, 1, 0), pvector(-0.6f, -0.8f, 0)}) {
        const float strong = droop(1000.0f, heading);
        EXPECT_GE(strong, 15.0f);
        EXPECT_LE(strong, 30.0f);
        EXPECT_GT(droop(600.0f, heading), strong);
        EXPECT_LT(droop(2000.0f, heading), strong);
    }
}

TEST(FlagCloth, EveryFrameTimeStaysFiniteAndNeverOutrunsItsFirstSecond)
{
    for (float dt : {1.0f / 240.0f, 1.0f / 120.0f, 1.0f / 60.0f, 1.0f / 30.0f, 0.05f, 0.0667f, 0.1f}) {
        SCOPED_TRACE(dt);
        for (const pvector& wind : {pvector(), pvector(400, 300, 0), pvector(0, -1800, 0)}) {
            auto cloth = MakeFlag();
            float peak = 0.0f;
            const int32_t firstSecond = int32_t(std::ceil(1.0f / dt));
            bool finite = true, calm = true;
            for (int32_t i = 0; i < 10000 && finite && calm; ++i) {
                cloth->Step(wind, dt, tCloth::SubSteps(dt), -1);
                const float e = cloth->KineticEnergy();
                for (const tCloth::tParticle& p : cloth->GetParticles())
                    finite = finite && std::isfinite(p.position.x) && std::isfinite(p.position.y) &&
                             std::isfinite(p.position.z) && std::isfinite(p.normal.x);
                if (i < firstSecond)
                    peak = std::max(peak, e);
                else
                    calm = e <= peak;
            }
            EXPECT_TRUE(finite);
            EXPECT_TRUE(calm) << "kinetic energy above the first second's peak " << peak;
        }
    }
}

TEST(FlagCloth, SpringsOfNoLengthPullNowhere)
{
    // A cloth without width: its row springs rest at length 0.
    tCloth cloth("flat", 0);
    cloth.Build(0.5f, 2, 2, 0.0f, 20.0f, nullptr);
    cloth.Pin(0, 0, pvector());
    for (int32_t i = 0; i < 200; ++i)
        cloth.Step(pvector(300, 0, 0), 0.02f, tCloth::SubSteps(0.02f), -1);
    for (const tCloth::tParticle& p : cloth.GetParticles()) {
        EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.z));
        EXPECT_TRUE(std::isfinite(p.normal.x) && std::isfinite(p.normal.y));
    }
}

}  // namespace
