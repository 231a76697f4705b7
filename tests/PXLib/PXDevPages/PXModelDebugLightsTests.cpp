// The model viewers' light values: the lights file's pairs and what each key
// stores, its comments and odd ends; the flag names of the model panel; and
// the two debug lights set up from the values, from the demo data's files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "MSLight.h"
#include "PXAssetGroup.h"
#include "PXFileSystems.h"
#include "PXLight.h"
#include "PXModelDebugLights.h"

namespace {

tPXModelDebugLights Read(const std::string& text)
{
    tPXModelDebugLights values;
    PXModelDebug_ReadLights(text.data(), text.size(), &values);
    return values;
}

TEST(ModelDebugLights, EachKeyStoresItsValueAndTheRestIsSkipped)
{
    const tPXModelDebugLights defaults;
    const struct {
        const char* text;
        int32_t tPXModelDebugLights::*field;  // or null for a light's field
        int32_t light;
        int32_t tPXModelDebugLight::*lightField;
        int32_t wanted;
    } cases[] = {
        {"lightmult 3", &tPXModelDebugLights::multiplier, 0, nullptr, 511},
        {"lightmult 1.5", &tPXModelDebugLights::multiplier, 0, nullptr, 384},
        {"LightMultiplier 0.25", &tPXModelDebugLights::multiplier, 0, nullptr, 64},
        {"light1r 256", nullptr, 0, &tPXModelDebugLight::r, 100},
        {"light1r 128", nullptr, 0, &tPXModelDebugLight::r, 50},
        {"light2b 255", nullptr, 1, &tPXModelDebugLight::b, 99},
        {"LIGHT1ANGLE 90", nullptr, 0, &tPXModelDebugLight::angle, 90},
        {"light2heightx 7", nullptr, 1, &tPXModelDebugLight::height, 7},
        // An unknown key is skipped with its value: "light1g" is a value.
        {"lightx light1g light1g 64", nullptr, 0, &tPXModelDebugLight::g, 25},
        // A comment runs to the end of its line only.
        {"; light1b 256\nlight1b 128 ; light1b 256", nullptr, 0, &tPXModelDebugLight::b, 50},
        {"light2angle\t\r\n300", nullptr, 1, &tPXModelDebugLight::angle, 300},
        // A last key without its value is ignored.
        {"light1angle 40 light1angle", nullptr, 0, &tPXModelDebugLight::angle, 40},
        {"light1angle", nullptr, 0, &tPXModelDebugLight::angle, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const tPXModelDebugLights v = Read(c.text);
        if (c.field)
            EXPECT_EQ(v.*c.field, c.wanted);
        else
            EXPECT_EQ(v.light[c.light].*c.lightField, c.wanted);
    }
    // Ambient keys store the value unchanged, each its own channel.
    const tPXModelDebugLights ambient = Read("ambientb 7 ambientr 5 ambientg 6");
    EXPECT_EQ(ambient.ambient[0], 5);
    EXPECT_EQ(ambient.ambient[1], 6);
    EXPECT_EQ(ambient.ambient[2], 7);
    EXPECT_EQ(ambient.multiplier, defaults.multiplier);
}

TEST(ModelDebugLights, TheReaderStopsAtTheGivenLength)
{
    const char text[] = "light1angle 12345";
    tPXModelDebugLights values;
    PXModelDebug_ReadLights(text, std::strlen("light1angle 12"), &values);
    EXPECT_EQ(values.light[0].angle, 12);
    PXModelDebug_ReadLights(text, std::strlen("light1angle"), &values);
    EXPECT_EQ(values.light[0].angle, 12) << "a key cut at the end has no value";
}

TEST(ModelDebugLights, FlagsTextNamesTheSetBitsInOrder)
{
    const struct {
        uint32_t mask;
        const char* const* names;
        int32_t count;
        const char* wanted;
    } cases[] = {
        {0x41, kPXModelDebug_ModelFlagNames, 15, "NOTSHADOWED, MULTIPLEINSTANCE"},
        {0x4000, kPXModelDebug_ModelFlagNames, 15, "COLORMODIFIER"},
        {0, kPXModelDebug_ModelFlagNames, 15, "NONE"},
        {0x80000000u, kPXModelDebug_ModelFlagNames, 15, "NONE"},
        {3, kPXModelDebug_ShadowFlagNames, 2, "VOLUMETRIC, STATIC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PXModelDebug_FlagsText(c.mask, c.names, c.count), c.wanted) << std::hex << c.mask;
}

class ModelDebugLightAssets : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXLight_Startup();
        ASSERT_TRUE(PXLight_LoadStandardLights());
        PXLight_ClearActive();
    }
    void TearDown() override
    {
        PXLight_ClearActive();
        PXLight_FreeStandardLights();
        PXAssetPool_DeleteGroup("//Orvane/Lights");
        PXModelDebug_LightValues = tPXModelDebugLights();
    }
    static tPXLight* Debug(int i)
    {
        tPXLight* l = tPXLight::Find(i == 0 ? "//Orvane/Lights/Default01" : "//Orvane/Lights/Default02");
        if (l)
            l->DropRef();
        return l;
    }
    tPCNativeFileSystem m_data{(std::string(WF_TEST_BINARY_DIR) + "/data").c_str()};
};

// The demo data's lights file is read over the defaults, and the two lights
// take their colours, directions and ranges from the values.
TEST_F(ModelDebugLightAssets, TheDemoFileSetsTheTwoDebugLights)
{
    ASSERT_NE(Debug(0), nullptr);
    ASSERT_NE(Debug(1), nullptr);
    ASSERT_TRUE(PXModelDebug_LoadLightValues());
    EXPECT_EQ(PXModelDebug_LightValues.light[0].r, 100);
    EXPECT_EQ(PXModelDebug_LightValues.light[1].angle, 210);
    EXPECT_EQ(PXModelDebug_LightValues.multiplier, 256);

    tPXModelDebugLights& v = PXModelDebug_LightValues;
    // Light 1 from azimuth 90 at 90 from the vertical: on -x, shining along +x.
    v.light[0] = tPXModelDebugLight{};
    v.light[0].r = 50;
    v.light[0].g = 100;
    v.light[0].b = 25;
    v.light[0].angle = 90;
    v.light[0].height = 90;
    // Light 2 a positional light of radius 0: at the origin, no direction.
    v.light[1] = tPXModelDebugLight{};
    v.light[1].type = PXLIGHT_POSITIONAL;
    v.light[1].attenuation = 500;
    v.light[1].spotCutOff = 90;
    PXModelDebug_ApplyLights();
    EXPECT_EQ(PXLight_GetActiveCount(), 2);

    tPXLight* first = Debug(0);
    const msmatrix& m = first->GetMatrix();
    EXPECT_NEAR(m.m[3][0], -100.0f, 0.01f);
    EXPECT_NEAR(m.m[3][1], 0.0f, 0.01f);
    EXPECT_NEAR(m.m[3][2], 0.0f, 0.01f);
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-4f);
    EXPECT_NEAR(m.m[2][1], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(first->GetDiffuse()[0], 0.5f);
    EXPECT_FLOAT_EQ(first->GetDiffuse()[1], 1.0f);
    EXPECT_FLOAT_EQ(first->GetDiffuse()[2], 0.25f);
    EXPECT_FLOAT_EQ(first->GetAmbient()[0], 0.2f);
    EXPECT_FLOAT_EQ(first->GetSpecular()[2], 0.8f);
    EXPECT_EQ(first->GetLightType(), PXLIGHT_DIRECTIONAL);

    tPXLight* second = Debug(1);
    EXPECT_EQ(second->GetLightType(), PXLIGHT_POSITIONAL);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(second->GetMatrix().m[3][c], 0.0f);
        EXPECT_EQ(second->GetMatrix().m[2][c], 0.0f) << "a light at the origin has no direction";
    }
    EXPECT_FLOAT_EQ(second->GetAttenuationFactors()[1], 0.005f);
    EXPECT_EQ(second->GetSpotCutoff(), 256);

    // Applying again replaces the active lights rather than adding to them.
    PXModelDebug_ApplyLights();
    EXPECT_EQ(PXLight_GetActiveCount(), 2);
}

}  // namespace
