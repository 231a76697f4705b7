// The course lighting: the level the configuration and the device allow,
// the sun light and the weather rule, the ambient colour, and the
// atmosphere's registers and fog against the scattering formulas worked out
// here in double precision.

#include "Shared/Components/SHLighting.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "Shared/Components/SHCourseSettingsComponent.h"

#include "MSLight.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXIni.h"
#include "PXLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The tolerance is one part in 100,000 of the expected value, because the terms differ by many
// orders of magnitude: an expected 2.0 may be off by 0.00002. For an expected 0 the floor leaves
// 1e-35, which admits practically nothing but 0. A NaN fails, since no comparison with it holds.
void ExpectRelative(double expected, float actual, const char* what, int channel)
{
    const double tolerance = 1e-5 * std::max(std::fabs(expected), 1e-30);
    EXPECT_NEAR(double(actual), expected, tolerance) << what << " channel " << channel;
}

// Compares x, y and z only. Where w carries a value of its own, such as the sun's intensity, the
// caller checks it separately.
void ExpectVector(const double expected[3], const pvector& actual, const char* what)
{
    ExpectRelative(expected[0], actual.x, what, 0);
    ExpectRelative(expected[1], actual.y, what, 1);
    ExpectRelative(expected[2], actual.z, what, 2);
}

// The atmosphere's values for one sun, worked out from the formulas alone.
struct tReference {
    double rayleighTotal[3], rayleighAngular[3], mieTotal[3], mieAngular[3], extinction[3], inverse[3];
    double sun[3], sunIntensity, hg[4], theta;

    // Direction and reference must be unit vectors, since their dot product is taken directly as a
    // cosine. Mie and rayleigh must not both be 0, or the inverse extinction divides by 0.
    tReference(const double direction[3], const double reference[3], double mie, double rayleigh, double scatter,
               double haziness)
    {
        // These are reciprocal metres: 1 / 1538461.5 is 6.5e-7. The sun colour further down uses
        // its own list in micrometres, where the first entry is 0.78 and not 0.65, so the two
        // lists can't be derived from each other.
        const double inverseLambda[3] = {1538461.5, 1754386.0, 2105263.25};
        const double k[3] = {0.685, 0.679, 0.67};
        const double n = 1.0003, N = 2.545e25, pn = 0.035, c = 6.578e-17;
        const double f = (6 + 3 * pn) / (6 - 7 * pn);
        const double n2 = (n * n - 1) * (n * n - 1);
        for (int i = 0; i < 3; ++i) {
            const double l4 = std::pow(inverseLambda[i], 4);
            rayleighTotal[i] = 8 * std::pow(kPi, 3) * n2 * l4 / (3 * N) * f * rayleigh;
            rayleighAngular[i] = kPi * kPi * n2 * l4 / (2 * N) * f * rayleigh;
            const double w = 2 * kPi * inverseLambda[i];
            mieTotal[i] = 0.434 * c * kPi * w * w * k[i] * mie;
            mieAngular[i] = 0.434 * c * w * w * 0.5 * mie;
            extinction[i] = rayleighTotal[i] + mieTotal[i];
            inverse[i] = 1 / extinction[i];
        }
        double dot = direction[0] * reference[0] + direction[1] * reference[1] + direction[2] * reference[2];
        // Only the upper end is clamped: rounding can lift the dot product of two equal unit
        // vectors just above 1, where acos gives NaN.
        theta = std::acos(std::min(dot, 1.0));
        // Beta changes sign at a haziness of about 0.995. 0.27 gives -0.0334, so the haze factor
        // of the sun colour rises above 1, while 2.5 gives 0.0693 and dims it.
        const double beta = 0.04608366 * haziness - 0.04586026;
        // Relative length of the sunlight's path through the air: about 1 for theta 0 and 1.497 at
        // 48.19 degrees, the first case of the formula test. Past 93.885 degrees the base of the
        // power is negative and the result NaN, so this reference serves only for suns above that
        // angle.
        const double m = 1 / (std::cos(theta) + 0.15 * std::pow(93.885 - theta * 180 / kPi, -1.253));
        const double lambda[3] = {0.78, 0.5985, 0.49875};
        for (int i = 0; i < 3; ++i)
            sun[i] = std::exp(-m * 0.008735 * std::pow(lambda[i], -4.08)) * std::exp(-m * beta * std::pow(lambda[i], -1.3));
        sunIntensity = 9.2 - 550 * mie;
        // The factor e blends linearly from g0 at mie 0.0005, where it is 0, to g1 at mie 0.00115,
        // where it is 1. It isn't clamped: mie 0 gives -0.76923 and extrapolates beyond g0.
        const double g0 = 0.444 - 0.05984 * theta, g1 = 0.1 - 0.0318 * theta, e = 1538.46 * mie - 0.76923;
        const double g = g0 + (g1 - g0) * e;
        // The first three terms are stored ready for the phase function (1 - g^2) / (1 + g^2 - 2 g
        // cos)^1.5, which the fog check evaluates.
        hg[0] = 1 - g * g;
        hg[1] = 1 + g * g;
        hg[2] = 2 * g;
        hg[3] = scatter;
    }
};

TEST(SHLightingTest, LevelFollowsTheConfigurationDownToWhatTheDeviceSupports)
{
    struct tCase {
        bool hasKey;
        int32_t value;
        uint32_t psMajor;
        int32_t level;
    } const cases[] = {
        {false, 0, 0, 2},   // no key: 2 without any support test
        {true, 5, 2, 2},    // 5, 4, 3 unsupported, 2 is
        {true, 2, 1, 0},    // pixel shader 1 has only level 0
        {true, 1, 3, 1},
        {true, 0, 3, 0},
        {true, -4, 3, 0},   // below 0 is 0
        {true, 2, 0, 0},    // no device
    };
    // The configured value is a ceiling: the search goes down from it to the first supported level
    // and never up. Value 2 with pixel shader 1 passes over 2 and 1 and ends at 0, while value 1
    // with pixel shader 3 stays at 1.
    for (const tCase& c : cases)
        EXPECT_EQ(tSHLighting::SelectLevel(c.hasKey, c.value, c.psMajor), c.level)
            << c.hasKey << " " << c.value << " ps" << c.psMajor;
}

TEST(SHLightingTest, WeatherRuleAndAmbientPacking)
{
    // The expected colours fit a cap of 0.2 per channel for weather 2 and a factor of 0.8 for the
    // others, so 0.5 becomes 0.2 or 0.4. Green at 0.1 lies under the cap and shows that weather 2
    // doesn't simply set 0.2.
    const float sun[3] = {0.5f, 0.1f, 0.3f};
    struct tCase {
        int32_t weather;
        float r, g, b;
    } const cases[] = {{2, 0.2f, 0.1f, 0.2f}, {0, 0.4f, 0.08f, 0.24f}, {1, 0.4f, 0.08f, 0.24f}, {7, 0.4f, 0.08f, 0.24f}};
    for (const tCase& c : cases) {
        float out[3];
        tSHLighting::WeatherDiffuse(sun, c.weather, out);
        EXPECT_FLOAT_EQ(out[0], c.r) << c.weather;
        EXPECT_FLOAT_EQ(out[1], c.g) << c.weather;
        EXPECT_FLOAT_EQ(out[2], c.b) << c.weather;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float ambients[][3] = {{1.0f, 0.5f, 0.0f}, {nan, 1e30f, 0.25f}};
    // Red, green and blue go into bits 16-23, 8-15 and 0-7 and the top byte stays 0. Fractions are
    // cut off, not rounded: 0.5 * 255 = 127.5 gives 7F.
    EXPECT_EQ(tSHLighting::PackAmbient(ambients[0]), 0x00FF7F00u);
    // NaN and the far too large 1e30 both come out as 0, not as a clamped 255. The valid blue
    // beside them is unaffected: 0.25 * 255 = 63.75 gives 3F.
    EXPECT_EQ(tSHLighting::PackAmbient(ambients[1]), 0x0000003Fu);
}

// Gives each test a settings entity, whose weather it can change, and a bare sky entity. The
// lighting is left out of the set-up because a test may have to load a configuration before the
// lighting picks its level.
class SHLightingComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXLight_Startup();
        m_settingsOwner = new tCGEntity(SETTINGS_ENTITY);
        m_settings = new tSHCourseSettingsComponent(m_settingsOwner);
        m_settingsOwner->AddComponent(m_settings);
        m_sky = new tCGEntity(SKY_ENTITY);
    }
    void TearDown() override
    {
        m_sky->Kill();
        m_settingsOwner->Kill();
        // Kill only marks the entities, and this call frees them with their components. The asset
        // group goes after them, once the lighting that uses its sun is gone, so the next test
        // starts with a new sun.
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        PXAssetPool_DeleteGroup("//Environment");
    }
    // The sky entity takes the component over; the returned pointer is valid until TearDown.
    tSHLighting* AddLighting()
    {
        auto* lighting = new tSHLighting(m_sky);
        m_sky->AddComponent(lighting);
        return lighting;
    }

    tCGEntity* m_settingsOwner = nullptr;
    tSHCourseSettingsComponent* m_settings = nullptr;
    tCGEntity* m_sky = nullptr;
};

TEST_F(SHLightingComponentTest, SunLightWeatherAndAmbientReachTheRenderer)
{
    // An arbitrary colour, so that the mid grey expected below can only have been set by the
    // lighting.
    MSLight_SetAmbient(0x00123456u);
    tSHLighting* lighting = AddLighting();
    ASSERT_EQ(tSHLighting::Find(), lighting);
    EXPECT_EQ(m_sky->GetComponent<tCGComponentLight>(), lighting);
    EXPECT_EQ(lighting->GetLevel(), 2);
    ASSERT_NE(lighting->GetAtmosphere(), nullptr);
    // Mid grey until a course says otherwise, also once the sun is applied.
    EXPECT_EQ(MSLight_GetAmbient(), 0x00808080u);
    lighting->ApplySun();
    EXPECT_EQ(MSLight_GetAmbient(), 0x00808080u);

    tPXLight* sun = tPXLight::Find("//Environment/sun");
    ASSERT_NE(sun, nullptr);
    // Gives back the reference that Find took. The pointer is still used below, so the test relies
    // on the light being kept alive elsewhere until TearDown.
    sun->DropRef();
    EXPECT_EQ(sun->GetLightType(), PXLIGHT_DIRECTIONAL);
    EXPECT_TRUE(sun->CastsShadows());
    ASSERT_EQ(lighting->GetLights().size(), 1u);
    EXPECT_EQ(lighting->GetLights()[0].light, sun);

    tCourseInfo::tLight record;
    record.sunDirection = pvector(0.0f, 0.6f, -0.8f);
    record.ambient[0] = 1.0f;
    record.ambient[1] = 0.5f;
    record.ambient[2] = 0.0f;
    record.diffuse[0] = 0.5f;
    record.diffuse[1] = 0.1f;
    record.diffuse[2] = 0.3f;
    // The weather has to be set before the record is applied, since the diffuse colour and the
    // atmosphere's weather word are worked out during that call.
    m_settings->m_weather = 2;
    lighting->ApplyLightRecord(record);
    EXPECT_FLOAT_EQ(sun->GetDiffuse()[0], 0.2f);
    EXPECT_FLOAT_EQ(sun->GetDiffuse()[2], 0.2f);
    EXPECT_EQ(MSLight_GetAmbient(), 0x00FF7F00u);
    // The light points toward the sun, against the way its light travels.
    pvector d;
    sun->GetDirection(&d);
    EXPECT_FLOAT_EQ(d.y, -0.6f);
    EXPECT_FLOAT_EQ(d.z, 0.8f);
    // Overcast is weather word 4 in the atmosphere's sun register.
    EXPECT_FLOAT_EQ(lighting->GetAtmosphere()->GetSunDirection().w, 4.0f);
    m_settings->m_weather = 0;
    // No new record is given: ApplySun alone must pick up the changed weather and work from the
    // record applied earlier, so green becomes 0.1 * 0.8 = 0.08.
    lighting->ApplySun();
    EXPECT_FLOAT_EQ(sun->GetDiffuse()[1], 0.08f);
    EXPECT_FLOAT_EQ(lighting->GetAtmosphere()->GetSunDirection().w, 1.0f);
}

// A course gives the way sunlight travels; the light points towards the
// sun, so the ground (normal +z) faces it when the sun is up. The shadow
// maps' steeper sun stays on the same side, higher in the sky, and its
// travel direction is (x, y, 0.7 z - 0.3) normalised.
TEST(SHLightingTest, SunLightPointsTowardsTheSunAndItsShadowSunIsSteeper)
{
    PXLight_Startup();
    tPXLight* light = static_cast<tPXLight*>(PXAssetPool_GetAsset("//LightingConvention/sun", kPXLight_Code, true));
    ASSERT_NE(light, nullptr);
    // All four are unit vectors, so the light's direction can be compared with the plain negated
    // components, and all have a negative z, which means a sun above the horizon.
    const pvector travels[] = {pvector(0.0f, 0.6f, -0.8f), pvector(-2.0f / 3.0f, 1.0f / 3.0f, -2.0f / 3.0f),
                               pvector(0.8f, 0.0f, -0.6f), pvector(0.0f, 0.0f, -1.0f)};
    for (const pvector& travel : travels) {
        SCOPED_TRACE(travel.x);
        tSHLighting::AimLightAtSun(light, travel);
        pvector toward;
        light->GetDirection(&toward);
        EXPECT_GT(toward.z, 0.0f) << "the ground faces a sun that is up";
        EXPECT_FLOAT_EQ(toward.x, -travel.x);
        EXPECT_FLOAT_EQ(toward.y, -travel.y);
        const pvector steep = tSHLighting::SteepenTowardSun(toward);
        // Worked out in the travel direction and negated for the comparison. For (0, 0.6, -0.8), z
        // is -0.56 - 0.3 = -0.86 and the length 1.0486, so the sun's height rises from 0.8 to
        // 0.820. A sun straight overhead stays where it is, hence the small allowance in the last
        // check.
        const float x = travel.x, y = travel.y, z = 0.7f * travel.z - 0.3f;
        const float length = std::sqrt(x * x + y * y + z * z);
        EXPECT_NEAR(steep.x, -x / length, 1e-6f);
        EXPECT_NEAR(steep.y, -y / length, 1e-6f);
        EXPECT_NEAR(steep.z, -z / length, 1e-6f);
        EXPECT_GE(steep.z, toward.z - 1e-6f) << "steeper, not flatter";
    }
    light->Release();
    PXAssetPool_DeleteGroup("//LightingConvention");
}

TEST_F(SHLightingComponentTest, ConfiguredLevelIsTestedAgainstTheDevice)
{
    // No other test of this program reads a configuration.
    ASSERT_EQ(PXIni_GetConfig(), nullptr);
    tPXIni* config = PXIni_LoadConfig("SHLightingTests_none.ini");
    ASSERT_NE(config, nullptr);
    // The key must exist before AddLighting, because the level is already chosen when that
    // returns.
    tPXIni::tVariable* variable = config->AddSection("Config")->AddVariable("lighting", "1", "");
    // Level 1 needs pixel shader 2, which no device here has: level 0, and
    // no atmosphere.
    tSHLighting* lighting = AddLighting();
    EXPECT_EQ(lighting->GetLevel(), 0);
    EXPECT_EQ(lighting->GetAtmosphere(), nullptr);
    EXPECT_FALSE(lighting->IsEnabled());
    variable->SetInt(2);
    // ChooseLevel reads the configuration again, so the changed value counts without a new
    // component; level 2 is refused here as well.
    EXPECT_EQ(lighting->ChooseLevel(), 0);
    // Takes the key out again, so that tests running later get the default level for a missing
    // key.
    config->Clear();
}

TEST(SHAtmosphereTest, RegistersAndFogFollowTheScatteringFormulas)
{
    struct tCase {
        double direction[3], reference[3];
        double mie, rayleigh, scatter, haziness;
    } const cases[] = {
        {{-2.0 / 3, 1.0 / 3, -2.0 / 3}, {0, 0, -1}, 0.0, 1.0, 1.0, 0.27},
        {{-0.4, -0.3, -0.8660254}, {0, 0, -1}, 0.0002, 0.0015, 0.8, 0.15},
        {{0.6, 0.0, -0.8}, {0, 0, -1}, 0.0008, 1.5, 0.4, 2.5},
    };
    for (const tCase& c : cases) {
        tSHAtmosphere atmosphere;
        const pvector reference(float(c.reference[0]), float(c.reference[1]), float(c.reference[2]));
        atmosphere.SetParameters(&reference, float(c.mie), float(c.rayleigh), float(c.scatter), 0.1f, float(c.haziness));
        // The angle theta depends on both the reference and the sun's direction, so the getters
        // are read only after both calls.
        atmosphere.SetSunDirection(pvector(float(c.direction[0]), float(c.direction[1]), float(c.direction[2])));
        const tReference r(c.direction, c.reference, c.mie, c.rayleigh, c.scatter, c.haziness);

        ExpectVector(r.rayleighTotal, atmosphere.GetRayleighTotal(), "rayleigh total");
        ExpectVector(r.rayleighAngular, atmosphere.GetRayleighAngular(), "rayleigh angular");
        ExpectVector(r.extinction, atmosphere.GetTotalExtinction(), "extinction");
        ExpectVector(r.inverse, atmosphere.GetInverseExtinction(), "inverse extinction");
        ExpectVector(r.sun, atmosphere.GetSunColour(), "sun colour");
        ExpectRelative(r.sunIntensity, atmosphere.GetSunColour().w, "sun intensity", 3);
        ExpectRelative(r.hg[0], atmosphere.GetHgConstants().x, "hg", 0);
        ExpectRelative(r.hg[1], atmosphere.GetHgConstants().y, "hg", 1);
        ExpectRelative(r.hg[2], atmosphere.GetHgConstants().z, "hg", 2);
        // With mie 0 the expected Mie terms are 0 and the tolerance all but vanishes, so these
        // getters are compared only in the cases that have Mie scattering.
        if (c.mie > 0.0) {
            ExpectVector(r.mieTotal, atmosphere.GetMieTotal(), "mie total");
            ExpectVector(r.mieAngular, atmosphere.GetMieAngular(), "mie angular");
        }
        // Registers 104-113 in their order.
        pvector registers[10];
        // Entry i is register 104 + i, so registers[6] is c110, whose x must hold the 0.1 given as
        // the fifth parameter above.
        atmosphere.GetRegisters(registers);
        ExpectVector(r.extinction, registers[1], "c105");
        ExpectVector(r.inverse, registers[5], "c109");
        ExpectVector(r.sun, registers[7], "c111");
        ExpectVector(r.rayleighTotal, registers[8], "c112");
        EXPECT_FLOAT_EQ(registers[6].x, 0.1f);

        // Fog from an eye 2 km away and 300 m up.
        const double eye[3] = {100.0, -2000.0, 300.0}, p[3] = {0.0, 0.0, 0.0};
        double v[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
        const double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Cosine between the line from the eye to the point and the way the sunlight travels; v
        // runs from the point to the eye, hence the minus. The first case gives 933.33 / 2024.85 =
        // 0.461, and so a Rayleigh phase pR of 2.106.
        const double cs = -(c.direction[0] * v[0] + c.direction[1] * v[1] + c.direction[2] * v[2]) / s;
        const double pR = 2 + 0.5 * cs * cs;
        const double pM = r.hg[0] * std::pow(1 / std::sqrt(r.hg[1] - r.hg[2] * cs), 3);
        double extinction[3], inScatter[3];
        for (int i = 0; i < 3; ++i) {
            // E is the share of light that survives the distance, with 0.4 scaling the path.
            // In-scatter grows with the lost share 1 - E, so at distance 0 it vanishes and the
            // extinction is just 0.1 times the sun's intensity.
            const double E = std::exp(-r.extinction[i] * s * 0.4);
            extinction[i] = E * 0.1 * r.sunIntensity;
            inScatter[i] = (r.rayleighAngular[i] * pR + r.mieAngular[i] * pM) * r.inverse[i] * (1 - E) * c.scatter *
                           r.sun[i] * r.sunIntensity;
        }
        pvector outExtinction, outInScatter;
        atmosphere.GetFogFrom(pvector(float(eye[0]), float(eye[1]), float(eye[2])), pvector(), &outExtinction,
                              &outInScatter);
        ExpectVector(extinction, outExtinction, "fog extinction");
        ExpectVector(inScatter, outInScatter, "fog in-scatter");
        EXPECT_EQ(outExtinction.w, 1.0f);
        EXPECT_EQ(outInScatter.w, 0.0f);
    }
}

TEST(SHAtmosphereTest, BadRecordsGiveFiniteConstants)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A sun straight along the reference, a touch past it by rounding:
    // angle 0.
    {
        tSHAtmosphere atmosphere;
        // SetParameters isn't called, so this also relies on the default reference pointing
        // straight down. The literal becomes the next float beyond -1, and without a clamp acos
        // would return NaN.
        atmosphere.SetSunDirection(pvector(0.0f, 0.0f, -1.0000001f));
        EXPECT_EQ(atmosphere.GetTheta(), 0.0f);
    }
    struct tCase {
        pvector direction, reference;
        float mie, rayleigh, scatter, haziness;
    } const cases[] = {
        {pvector(0.0f, 0.0f, 1.5f), pvector(0.0f, 0.0f, -1.0f), 0.0f, 1.0f, 1.0f, 0.27f},   // dot past -1
        {pvector(0.0f, 0.0f, -3.0f), pvector(0.0f, 0.0f, -1.0f), 0.0f, 1.0f, 1.0f, 0.27f},  // dot past +1
        {pvector(nan, 0.0f, -1.0f), pvector(inf, 0.0f, -1.0f), nan, inf, -inf, nan},
        {pvector(1.0f, 0.0f, 0.0f), pvector(0.0f, 0.0f, -1.0f), 0.0f, 0.0f, 1.0f, 0.27f},   // nothing scatters
        {pvector(0.0f, 0.3f, 0.95f), pvector(0.0f, 0.0f, -1.0f), 0.001f, 1.0f, 1.0f, 0.27f},  // sun below
    };
    // The reference formulas break down on several of these records, so only finiteness is
    // checked. With no scattering the inverse extinction would be 1 / 0, and the last sun is 161.8
    // degrees from the reference, where the path length's power has the negative base 93.885 -
    // 161.8.
    for (const tCase& c : cases) {
        tSHAtmosphere atmosphere;
        atmosphere.SetParameters(&c.reference, c.mie, c.rayleigh, c.scatter, 0.1f, c.haziness);
        atmosphere.SetSunDirection(c.direction);
        pvector registers[10];
        atmosphere.GetRegisters(registers);
        for (const pvector& r : registers)
            EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) && std::isfinite(r.w))
                << r.x << " " << r.y << " " << r.z << " " << r.w;
        pvector e, in;
        atmosphere.GetFogFrom(pvector(0.0f, -500.0f, 20.0f), pvector(), &e, &in);
        EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.z) && std::isfinite(in.x) && std::isfinite(in.z));
        // The eye itself is no distance away.
        atmosphere.GetFogFrom(pvector(), pvector(), &e, &in);
        // At distance 0 the view cosine is 0 / 0, and a NaN from it would show up here through the
        // phase functions even though 1 - E is 0.
        EXPECT_TRUE(std::isfinite(in.x) && std::isfinite(in.y) && std::isfinite(in.z));
    }
}

}  // namespace
