// Light assets: every data version, bad data, the cone and range helpers, and
// the standard lights built by asttool against the same lights set up in code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PCLight.h"
#include "PXAssetGroup.h"
#include "PXFileSystems.h"
#include "PXLight.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "tools/asttool/AstLight.h"

namespace {

// Checks light assets by writing small asset files, loading them into a per-test group and reading
// the results back through the light's getters. Lights come from two sources: Make creates one in
// the group by code, and a load fills lights from file data. Several tests make a light first and
// then load an entry of the same name, so the load lands on an object whose earlier values are
// known. What Make returns is recorded in the made list, which ReleaseOthers walks to release it.
// The last test loads the standard lights instead and compares them with lights built by setters.
class LightAsset : public asset_test::tAssetFileFixture {
protected:
    LightAsset() : tAssetFileFixture("//lights") {}
    void Startup() override { PXLight_Startup(); }
    void ReleaseOthers() override
    {
        for (tPXLight* l : made)
            l->Release();
    }
    // Loads the light entries into this test's group.
    bool Load(const std::vector<std::pair<std::string, ast::LightData>>& lights, const std::string& file = "l.ast")
    {
        // The callback writes one entry for each name and light pair, so a single file can carry
        // several lights.
        return tAssetFileFixture::Load(
            [&](ast::FileBuilder& f) {
                for (const auto& [name, light] : lights)
                    light.WriteEntry(f, name);
            },
            false, file);
    }
    // Looks up by full path, group then name, whatever group is current. The result is not added
    // to the made list, so the fixture does not release it.
    tPXLight* Get(const std::string& name) { return tPXLight::Find((group + "/" + name).c_str()); }
    // A light made in this group by code.
    tPXLight* Make(const std::string& name)
    {
        // The group must be entered first because the asset is asked for by its bare name.
        PXAssetPool_EnterGroup(group.c_str());
        auto* l = static_cast<tPXLight*>(PXAssetPool_GetAsset(name.c_str(), kPXLight_Code, true));
        if (l)
            made.push_back(l);
        return l;
    }

    std::vector<tPXLight*> made;
};

// Compares as many components as the list holds, so got must point to at least that many floats.
// The index has already moved on when the message is built, hence i - 1.
void ExpectVector(const float* got, std::initializer_list<float> want)
{
    int i = 0;
    for (float w : want)
        EXPECT_FLOAT_EQ(got[i++], w) << "component " << i - 1;
}

TEST_F(LightAsset, EveryDataVersionLoadsItsFieldsAndLeavesTheRest)
{
    for (uint32_t version = 1; version <= 4; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        // A name and a file of its own for each version keep one round's values from showing up in
        // the next.
        const std::string name = "v" + std::to_string(version);
        // Groups and flags set before the load show what a version leaves alone.
        tPXLight* before = Make(name);
        ASSERT_NE(before, nullptr);
        // Both values differ from those in the data. Version 1 must keep 0x55 and no shadows,
        // version 2 takes groups 0x0F0 but still casts no shadows, and versions 3 and 4 take both.
        before->SetUserGroups(0x55);
        before->SetCastShadows(false);

        ast::LightData d;
        d.version = version;
        d.position[0] = 1, d.position[1] = 2, d.position[2] = 3;
        d.direction[0] = 0, d.direction[1] = 0.6f, d.direction[2] = -0.8f;
        // Each colour sets a different channel, so swapped colours or channels would fail the
        // comparisons below.
        d.ambient[0] = 0.1f, d.diffuse[1] = 0.7f, d.specular[2] = 0.3f;
        d.attenuation[0] = 0.5f, d.attenuation[1] = 0.25f, d.attenuation[2] = 0.125f;
        d.cutoff = 0.5f;
        d.exponent = 2.0f;
        d.type = 2;
        d.groups = 0x0F0;
        d.flags = 1;
        ASSERT_TRUE(Load({{name, d}}, name + ".ast"));
        tPXLight* l = Get(name);
        // The load must fill the light that already exists under this name, so pointers held from
        // before stay valid.
        ASSERT_EQ(l, before);
        pvector p, dir;
        l->GetPosition(&p);
        l->GetDirection(&dir);
        EXPECT_FLOAT_EQ(p.x, 1);
        EXPECT_FLOAT_EQ(p.z, 3);
        EXPECT_FLOAT_EQ(dir.y, 0.6f);
        EXPECT_FLOAT_EQ(dir.z, -0.8f);
        ExpectVector(l->GetAmbient(), {0.1f, 0, 0});
        ExpectVector(l->GetDiffuse(), {0, 0.7f, 0});
        ExpectVector(l->GetSpecular(), {0, 0, 0.3f});
        ExpectVector(l->GetAttenuationFactors(), {0.5f, 0.25f, 0.125f});
        EXPECT_EQ(l->GetSpotCutoff(), 325);  // 0.5 x 651.8986, truncated
        EXPECT_FLOAT_EQ(l->GetConeScale(), 1024.0f / 325.0f);
        EXPECT_FLOAT_EQ(l->GetSpotExponent(), 2.0f);
        EXPECT_EQ(l->GetLightType(), PXLIGHT_SPOT);
        EXPECT_EQ(l->GetPreviousType(), PXLIGHT_SPOT);
        EXPECT_EQ(l->GetUserGroups(), version >= 2 ? 0x0F0u : 0x55u);
        EXPECT_EQ(l->CastsShadows(), version >= 3);
    }
}

TEST_F(LightAsset, VersionFourNegatesRowsOneAndTwoOfTheMatrix)
{
    ast::LightData d;
    // Row 2 of the identity is (0, 0, 1), which reads back as the direction (0, 0, -1). Negated
    // zeros still compare equal to 0.0f.
    d.hasMatrix = true;  // identity as stored
    ASSERT_TRUE(Load({{"m", d}}));
    tPXLight* l = Get("m");
    ASSERT_NE(l, nullptr);
    pvector p, dir;
    l->GetPosition(&p);
    l->GetDirection(&dir);
    EXPECT_EQ(dir.x, 0.0f);
    EXPECT_EQ(dir.y, 0.0f);
    EXPECT_EQ(dir.z, -1.0f);
    EXPECT_EQ(p.x + p.y + p.z, 0.0f);
    EXPECT_EQ(l->GetMatrix().m[1][1], -1.0f);
    EXPECT_EQ(l->GetMatrix().m[0][0], 1.0f);
}

TEST_F(LightAsset, BadDataIsRefusedAndChangesNothing)
{
    tPXLight* l = Make("bad");
    ASSERT_NE(l, nullptr);
    l->SetDiffuse(0.25f, 0.5f, 0.75f);
    struct Case {
        const char* what;
        uint32_t version;
        size_t cut;  // bytes taken off the end of the data
        float cutoff;
    };
    // Versions 1 to 4 are the valid ones, so 0 and 5 lie just outside. The last two cases matter
    // because converting NaN, or a float too large for the integer, is undefined in C++; the load
    // has to refuse them before it converts.
    const Case cases[] = {{"version 0", 0, 0, 1.0f},
                          {"version 5", 5, 0, 1.0f},
                          {"version 3 one word short", 3, 4, 1.0f},
                          {"version 4 one word short", 4, 4, 1.0f},
                          {"a cut-off that is no number", 3, 0, NAN},
                          {"a cut-off beyond any angle", 3, 0, 1e30f}};
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ast::LightData d;
        d.version = c.version;
        d.diffuse[0] = 1.0f;
        d.cutoff = c.cutoff;
        // The entry is built by hand so that its data can be shortened.
        ast::FileBuilder f;
        f.BeginBlock();
        f.BeginEntry(ast::Code("LGHT"), "bad", c.version);
        d.Write(f.Data());
        // The cut comes before EndEntry, so the entry is closed with the shorter data. A cut of 0
        // leaves it whole.
        f.Data().Bytes().resize(f.Data().Bytes().size() - c.cut);
        f.EndEntry();
        f.EndBlock();
        const std::string file = "bad" + std::to_string(serial++) + ".ast";
        data.Write(file, f.Bytes());
        // With the group current, the entry named bad refers to the light made above.
        PXAssetPool_EnterGroup(group.c_str());
        tPXAssetBlock b;
        PXAssetPool_LoadFile(file.c_str(), &b, 0);
        b.ReleaseAll();
        // The refusal is judged by the light alone. An accepted entry would have turned diffuse to
        // (1, 0, 0) and, with a cut-off of 1.0, the stored cut-off to 651; 2048 is what a new
        // light starts with.
        ExpectVector(l->GetDiffuse(), {0.25f, 0.5f, 0.75f});
        EXPECT_EQ(l->GetSpotCutoff(), 2048);
    }
}

TEST_F(LightAsset, ConeAndRange)
{
    tPXLight* l = Make("cone");
    ASSERT_NE(l, nullptr);
    l->SetSpotCutoff(1024);
    EXPECT_EQ(l->GetConeScale(), 1.0f);
    // The scale is 1024 divided by the cut-off, so zero needs its own answer, 0, in place of a
    // division by zero.
    l->SetSpotCutoff(0);
    EXPECT_EQ(l->GetSpotCutoff(), 0);
    EXPECT_EQ(l->GetConeScale(), 0.0f);

    struct Case {
        float a0, a1, a2, range;
    };
    // The range is the distance at which a0 + a1 d + a2 d² reaches 100, where the light has fallen
    // to a hundredth. The first row gives (100 - 1) / 0.99 = 100, the third sqrt(99 / 0.0099) =
    // 100. Factors under 0.0001 are ignored, and with both ignored the range is 1e11.
    const Case cases[] = {
        {1.0f, 0.99f, 0.0f, 100.0f},             // linear: -(a0 - 100) / a1
        {1.0f, 0.00005f, 0.00005f, 1e11f},       // neither term counts
        {1.0f, 0.0f, 0.0099f, 100.0f},           // quadratic root
        {4.0f, 2.0f, 1.0f, 8.8488578f},          // (sqrt(4 + 384) - 2) / 2
    };
    for (const Case& c : cases) {
        l->SetConstantAttenuation(c.a0);
        l->SetLinearAttenuation(c.a1);
        l->SetQuadraticAttenuation(c.a2);
        // The tolerance scales with the range, as the expected values run from about 9 to 1e11.
        EXPECT_NEAR(l->GetRange(), c.range, c.range * 1e-5f) << c.a0 << " " << c.a1 << " " << c.a2;
    }
    // A spot light's attenuation takes the cone factor to the exponent.
    l->SetConstantAttenuation(2.0f);
    l->SetLinearAttenuation(0.0f);
    // If this term counted, it would add 50 at distance 1000 and the results would be far smaller.
    l->SetQuadraticAttenuation(0.00005f);  // below 0.0001: left out
    l->SetType(PXLIGHT_SPOT);
    l->SetSpotExponent(2.0f);
    // 1 / 2 from the constant term, times 0.5 squared, is 0.125. The positional light below
    // ignores the cone factor and stays at 0.5.
    EXPECT_FLOAT_EQ(l->GetAttenuation(1000.0f, 0.5f), 0.125f);
    l->SetType(PXLIGHT_POSITIONAL);
    EXPECT_FLOAT_EQ(l->GetAttenuation(1000.0f, 0.5f), 0.5f);
}

// The standard lights come from data/Orvane/Lights.txt through asttool; the
// same lights set up in code must equal them field by field.
TEST_F(LightAsset, StandardLightsEqualTheSameLightsSetUpInCode)
{
    // Not used by name again; it is there so that the load on the next line finds the built data.
    tPCNativeFileSystem demo((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
    ASSERT_TRUE(PXLight_LoadStandardLights());
    EXPECT_TRUE(PXAssetPool_FindGroup("//Orvane/Lights")->IsKept());

    struct Expected {
        const char* name;
        // The lambdas below capture nothing, so they convert to plain function pointers.
        void (*setUp)(tPXLight*);
    };
    const Expected lights[] = {
        {"key",
         [](tPXLight* l) {
             l->SetType(PXLIGHT_DIRECTIONAL);
             l->SetDirection(-0.3f, -0.4f, -0.866f);
             l->SetAmbient(0.1f, 0.1f, 0.1f);
             l->SetDiffuse(1.0f, 0.95f, 0.85f);
             l->SetSpecular(1.0f, 1.0f, 1.0f);
             l->SetSpotCutoff(int32_t(3.14159265f * 651.8986f));
             // Row 1 of a version 4 matrix reads back negated.
             l->GetMatrices()->m[1][1] = -1.0f;
         }},
        {"fill",
         [](tPXLight* l) {
             // No type is set here, so the file's type must equal the one a new light has.
             l->SetDirection(0.5f, 0.6f, -0.6245f);
             l->SetDiffuse(0.35f, 0.4f, 0.5f);
             l->SetCastShadows(false);
             l->SetSpotCutoff(int32_t(3.14159265f * 651.8986f));
         }},
        {"point",
         [](tPXLight* l) {
             l->SetType(PXLIGHT_POSITIONAL);
             l->SetPosition(0, 0, 200);
             l->SetDirection(0, 0, -1);
             l->SetDiffuse(0.8f, 0.8f, 0.8f);
             l->SetLinearAttenuation(0.99f);
             l->SetSpotCutoff(int32_t(3.14159265f * 651.8986f));
         }},
        {"spot",
         [](tPXLight* l) {
             l->SetType(PXLIGHT_SPOT);
             l->SetPosition(0, -150, 150);
             l->SetDirection(0, 0.7071f, -0.7071f);
             l->SetDiffuse(1, 1, 1);
             l->SetLinearAttenuation(0.01f);
             l->SetQuadraticAttenuation(0.0001f);
             // 0.5235988 radians is 30 degrees: 341.33 units, truncated to 341.
             l->SetSpotCutoff(int32_t(0.5235988f * 651.8986f));
             l->SetSpotExponent(1.0f);
         }},
    };
    for (const Expected& e : lights) {
        SCOPED_TRACE(e.name);
        tPXLight* loaded = tPXLight::Find((std::string("//Orvane/Lights/") + e.name).c_str());
        ASSERT_NE(loaded, nullptr);
        // The prefix and the test's own group keep this light apart from the loaded one.
        tPXLight* code = Make(std::string("code_") + e.name);
        ASSERT_NE(code, nullptr);
        e.setUp(code);
        // Position and direction are compared only through the matrix.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(loaded->GetMatrix().m[r][c], code->GetMatrix().m[r][c]) << r << "," << c;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(loaded->GetAmbient()[i], code->GetAmbient()[i]);
            EXPECT_FLOAT_EQ(loaded->GetDiffuse()[i], code->GetDiffuse()[i]);
            EXPECT_FLOAT_EQ(loaded->GetSpecular()[i], code->GetSpecular()[i]);
            EXPECT_FLOAT_EQ(loaded->GetAttenuationFactors()[i], code->GetAttenuationFactors()[i]);
        }
        EXPECT_EQ(loaded->GetSpotCutoff(), code->GetSpotCutoff());
        EXPECT_EQ(loaded->GetConeScale(), code->GetConeScale());
        EXPECT_EQ(loaded->GetSpotExponent(), code->GetSpotExponent());
        EXPECT_EQ(loaded->GetLightType(), code->GetLightType());
        EXPECT_EQ(loaded->GetUserGroups(), code->GetUserGroups());
        EXPECT_EQ(loaded->GetFlags(), code->GetFlags());
    }
    // The lights are freed before their group, which is marked as kept, is deleted by name.
    PXLight_FreeStandardLights();
    PXAssetPool_DeleteGroup("//Orvane/Lights");
}

}  // namespace
