// The model viewers' light values: the lights file's pairs and what each key
// stores, its comments and odd ends; the flag names of the model panel; and
// the two debug lights set up from the values, from the demo data's files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "MSLight.h"
#include "PXAssetGroup.h"
#include "PXDebugPanel.h"
#include "PXInput.h"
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

// The viewer's control word: the keys that act in any state, screenshot mode
// and the stick on a focused number once a key has been held 20 frames.
TEST(ModelViewerControls, KeysActOncePerPressAndTheStickMovesAHeldNumber)
{
    tPXModelViewerOptions& o = PXModelDebug_ViewerOptions;
    PXModelDebug_LoadLights(nullptr);
    auto press = [](uint32_t word, int frames = 4, float stick = 0.0f) {
        for (int i = 0; i < frames; ++i)
            PXModelDebug_ViewerStep(word, stick);
        PXModelDebug_ViewerStep(0);
    };
    o = tPXModelViewerOptions{};
    o.panelState = 1;
    press(0x4000);
    press(0x8000);
    press(0x100);
    EXPECT_EQ(o.precise, 1) << "held four frames, toggled once";
    EXPECT_EQ(o.fixedLOD, 1);
    EXPECT_TRUE(o.placeCamera);
    EXPECT_EQ(o.panelState, 1) << "none of them focuses or closes the panel";
    press(0x4000);
    EXPECT_EQ(o.precise, 0);

    // Screenshot mode: back leaves the mode only, the panel stays focused.
    o.panelState = 2;
    o.screenshotMode = 1;
    press(0x800000);
    EXPECT_EQ(o.screenshotMode, 0);
    EXPECT_EQ(o.panelState, 2);

    // The profile page's "Display number:" under a held raise key: one step
    // at the press, then from the 20th frame the stick's x squared x 5 a
    // frame, kept within 0 .. 1023.
    o.profilePage = 1;
    PXModelDebug_ProfilePage().current = 0;
    ASSERT_STREQ(PXModelDebug_ProfilePage().items[0].label, "Display number:");
    const struct {
        int frames;
        float stick;
        int32_t start, wanted;
    } cases[] = {{19, 1.0f, 1, 2}, {22, 1.0f, 1, 2 + 3 * 5}, {22, 0.5f, 1, 2 + 3 * 1}, {22, -1.0f, 30, 31 - 3 * 5},
                 {25, 1.0f, 1010, 1023}};
    for (const auto& c : cases) {
        o.displayNumber = c.start;
        press(0x2, c.frames, c.stick);
        EXPECT_EQ(o.displayNumber, c.wanted) << c.frames << " frames, stick " << c.stick;
    }
    press(0x800000);
    EXPECT_EQ(o.profilePage, 0) << "back leaves the profile page";
    EXPECT_EQ(o.panelState, 2);
    o = tPXModelViewerOptions{};
}

// The viewer's camera: the orbit's pitch stops short of the poles, its yaw
// wraps, it never zooms through the focus, "Precise:" slows every move, and
// the free camera's pitch stops at 979 units.
TEST(ModelViewerControls, TheCameraKeepsItsLimits)
{
    const pvector focus(10.0f, 20.0f, 30.0f);
    tPXModelViewerCamera camera;
    camera.Place(focus, 50.0f);
    pvector eye, target;
    camera.View(0, &eye, &target);
    EXPECT_NEAR((eye - focus).Length(), 200.0f, 0.01f);
    EXPECT_FLOAT_EQ(target.z, focus.z);

    tPXInputState in;
    in.x2 = 1.0f;
    in.y2 = 1.0f;
    in.z1 = 1.0f;
    for (int i = 0; i < 400; ++i)
        camera.Update(0, in, 1.0f, true);
    EXPECT_FLOAT_EQ(camera.pitch, 1.5079645f);
    EXPECT_GE(camera.yaw, 0.0f);
    EXPECT_LT(camera.yaw, 6.2831853f);
    EXPECT_GT(camera.distance, 0.0f) << "zooming in slows down before the focus";
    camera.View(0, &eye, &target);
    EXPECT_GT(eye.z, focus.z) << "looking down from above, not through the focus";

    // Not turning (the panel focused): the sticks leave the view alone.
    const float yaw = camera.yaw;
    camera.Update(0, in, 1.0f, false);
    EXPECT_EQ(camera.yaw, yaw);

    // Precise: a twentieth of the pan.
    tPXInputState pan;
    pan.y1 = 1.0f;
    camera.Place(focus, 50.0f);
    camera.Update(0, pan, 0.05f, true);
    EXPECT_NEAR(camera.focus.z - focus.z, 0.05f * 0.05f * 50.0f, 1e-4f);

    camera.Place(focus, 50.0f);
    tPXInputState down;
    down.y2 = -1.0f;
    for (int i = 0; i < 200; ++i)
        camera.Update(1, down, 1.0f, true);
    EXPECT_EQ(camera.freePitch, -979);
}

}  // namespace
