// The game's shader hooks: the feature word and defines Setup gives for a
// table of models, groups and materials, and the code each stage hook writes
// for a feature word.
#include "Shared/Render/SHShaderHooks.h"

#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PCShader.h"
#include "PXAsset.h"
#include "PXFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tKey = tMShader::tKey;

// Rows of the Setup table: a mesh, a material and the key's inputs, then the feature word, alpha
// test flag, defines and user coordinate count expected back. The first test runs these rows
// through Setup. The second takes feature words as given, puts them in a key and checks the text
// each stage hook writes, so a bit whose meaning changes must change in both tables. The last two
// tests cover putting the hooks into the shared generator and taking them out, and what
// SH_InitShaders installs.
struct tSetupCase {
    const char* model;  // null: no model
    std::vector<std::string> groups;
    const char* material;
    const char* effect;
    bool skinned;
    uint16_t transparency;
    bool perPixel;
    // A second shadow alone does not give soft shadows: the golfer's 0x51 has bit 0x10, while the
    // crowd shirt also has a second shadow and its 0xA3 lacks that bit.
    bool secondShadow;
    // The bits add up. The body's 0x63 is 0x01 for the skinned mesh, 0x02 for the atmosphere, 0x20
    // for luminance in alpha and 0x40 for the clip. The crowd's shadow-buffer row is skinned too,
    // yet gets 0x100 alone.
    uint32_t mask;
    bool alphaTestOff;
    std::vector<std::string> defines;  // after "#define "
    // With 0 the key must end up with no user coordinate at all; otherwise the first one is
    // checked to be number 5.
    int userTexCoords;
};

// Compares whole entries, "#define " and the line end included, so a define that only contains the
// text does not count.
bool HasDefine(const tMShader::tDefineList& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), "#define " + text + "\n") != list.end();
}

TEST(SHShaderOverload, SetupClassifiesModelsGroupsAndMaterials)
{
    // The register numbers follow from instTexReg = 3 below: the matrix takes 3 to 6 and the data
    // comes right after it, in 7. The separator here is a tab, and the exact comparison needs it.
    const std::string pos = "INSTANCE_POS\tfloat4x4(In.vTexCoord3, In.vTexCoord4, In.vTexCoord5, In.vTexCoord6)";
    const std::string data = "DATA_TEX vTexCoord7";
    const std::string norm = "INSTANCE_NORM float3x3(In.vTexCoord3.xyz, In.vTexCoord4.xyz, In.vTexCoord5.xyz)";
    const std::string lin = "Lin MS_USERTEXCOORD0", fexVs = "Fex MS_USERTEXCOORD1", fexPp = "Fex MS_LIGHT[1]";
    const tSetupCase cases[] = {
        // Crowd members in the shadow buffer, and drawn.
        {"fan", {"crowd"}, "shadowbuffer", "msshadow", true, 0, false, false, 0x100, false, {pos, data}, 0},
        {"fan", {"crowd"}, "shirt", "mstextured", true, 0, false, true, 0xA3, true, {pos, data, lin, fexVs, norm}, 2},
        {"tree", {"course"}, "shadowbuffer", "msshadow", false, 0, false, false, 0, false, {}, 0},
        {"tree", {"course"}, "grasstemplate", "msblendsurfacestencil", false, 0, false, false, 0, false, {}, 0},
        {"pond", {"course"}, "water_new", "mswater", false, 0, false, false, 0x200, false, {}, 0},
        // Without a model: nothing.
        {nullptr, {}, "font", "msfont", false, 0, false, false, 0, false, {}, 0},
        {"hud_driver", {"clubs"}, "metal", "mstextured", false, 0, false, false, 0, false, {}, 0},
        // A skinned character: clip, no atmosphere, soft shadows.
        {"golfer", {"chars"}, "skin", "mstexturedbump", true, 0, true, true, 0x51, true, {}, 0},
        // A skinned ig-model does get the atmosphere.
        {"body", {"ig_golfer", "chars"}, "skin", "mstextured", true, 0, true, false, 0x63, true, {lin, fexPp}, 1},
        // Transparent: keeps its alpha test, nothing from the atmosphere step.
        {"flag", {"course"}, "cloth", "mstextured", false, 1, false, false, 0x08, false, {}, 0},
        {"trees", {"course"}, "treeline_a", "mstextured", false, 0, false, false, 0x62, true, {lin, fexVs}, 2},
        {"blades", {"course"}, "grass", "msgrassblades", false, 0, false, false, 0, false, {}, 0},
        {"sky", {"sky"}, "sky_dome", "mstextured", false, 0, false, false, 0, true, {}, 0},
        {"lake", {"course"}, "water", "mswater", false, 0, false, false, 0x20, true, {}, 0},
        {"hands_l", {"chars"}, "glove", "mstextured", false, 0, false, false, 0x20, true, {}, 0},
        {"sandedge01", {"course"}, "sand", "mstextured", false, 0, false, false, 0x422, true, {lin, fexVs, "BUNKER_DETAIL"}, 2},
        {"wateredge01", {"course"}, "bank", "mstextured", false, 0, false, false, 0x822, true, {lin, fexVs}, 2},
    };
    // One hook object serves all rows, so anything it carried over from one mesh to the next would
    // show up as a wrong result.
    tSHShaderOverload hook;
    for (const tSetupCase& c : cases) {
        SCOPED_TRACE(std::string(c.model ? c.model : "(none)") + " / " + c.material);
        tMShaderMesh mesh;
        mesh.hasModel = c.model != nullptr;
        mesh.modelName = c.model ? c.model : "";
        mesh.groupNames = c.groups;
        tMShaderMaterialEffect material;
        material.materialName = c.material;
        material.effectName = c.effect;
        material.transparency = c.transparency;
        tKey key;
        key.instTexReg = 3;
        // Five coordinates, 0 to 4, are already taken, so the user coordinates must start at 5.
        key.numTexCoord = 5;
        key.fog = true;
        key.perPixel = c.perPixel;
        if (c.secondShadow)
            key.shadow1 = 4;
        tMShader::tDefineList defines;
        // Setup has to empty the source text even for rows where it adds nothing, hence the
        // leftover text here.
        std::string source = "stale";
        const uint32_t mask = hook.Setup(&mesh, &material, c.skinned, &key, &defines, &source);
        EXPECT_EQ(mask, c.mask) << std::hex;
        EXPECT_EQ(material.alphaTestOff, c.alphaTestOff);
        EXPECT_TRUE(source.empty());
        // With the count equal and each expected define found, an extra define fails as well. The
        // order is left open.
        ASSERT_EQ(defines.size(), c.defines.size());
        for (const std::string& d : c.defines)
            EXPECT_TRUE(HasDefine(defines, d)) << d;
        // The atmosphere takes the fog's place and its user coordinates.
        EXPECT_EQ(key.fog, (mask & 0x02) == 0);
        EXPECT_EQ(key.userCount, c.userTexCoords);
        EXPECT_EQ(key.userTexCoord, c.userTexCoords ? 5 : tKey::kNone);
    }
}

// For the Pre hooks, null means the hook returns true and leaves empty text, so the default code
// follows; a string means it returns false and its text replaces the default. The Post hooks only
// add text, so there an empty string stands for nothing added.
struct tHookCase {
    uint32_t features;
    bool bump, perPixel, colourMod;
    const char* transform;  // null: empty text, default follows
    const char* vertexLighting;
    const char* postVertexLighting;
    const char* postShadowTransform;
    const char* processPixel;
    const char* shadow;
    const char* pixelLighting;
    const char* postPixelLighting;
};

TEST(SHShaderOverload, StageHooksWriteTheFragmentsOfTheFeatureWord)
{
    // No fragment ends in a semicolon. Those added after a call either close the statement first
    // with "; " or carry its expression on, as " * In.Fex + In.Lin" does after the lighting call.
    const char* lum = "Out.vColor.a = MSLuminanceCalcFn(In, Out.vColor.rgb)";
    const std::string atm = std::string(" * In.Fex + In.Lin; ") + lum;
    // The clip tests the alpha that the luminance then overwrites, so it has to come first.
    const std::string atmClip = std::string(" * In.Fex + In.Lin; clip(Out.vColor.a - 0.03137); ") + lum;
    // With colourMod set, luminance replaces alpha only above 0.99; lower values keep their alpha.
    const std::string atmMod = std::string(" * In.Fex + In.Lin; if (Out.vColor.a > 0.99) ") + lum;
    const std::string lumOnly = std::string("; ") + lum;
    const std::string lumClip = std::string("; clip(Out.vColor.a - 0.03137); ") + lum;
    // Bit 0x800 works in two stages: WaterEdgeSetFn after the shadow transform and this clip at
    // the end of pixel lighting.
    const std::string edge = atm + "; WaterEdgeClipFn(In)";
    const char* pixVertex = "PixelLightingVertexFn(In, Diffuse, AddLights, Shadow)";
    // Rows differ by few bits so that each effect can be told apart. 0x422 is 0x022 plus 0x400,
    // which only swaps the pixel lighting call for BunkerDetailFn. 0x051 has the clip bit without
    // 0x20, so alpha ends as 1.0 instead of the luminance.
    const tHookCase cases[] = {
        {0x100, false, false, false, "float4 vMS_VPosition = CrowdTransformSkinFn(In, Out)", nullptr, "", "", nullptr,
         nullptr, pixVertex, ""},
        {0x080 | 0x022, false, false, false,
         "float3 vMS_VNormal; float4 vMS_VPosition = CrowdTransformSkinWithNormalFn(In, Out, vMS_VNormal)", nullptr,
         "; HoffmanAtmosphereVertexFn(In, Out)", "", nullptr, nullptr, pixVertex, atm.c_str()},
        {0x051, true, true, false,
         "float3 vMS_VNormal; float4 vMS_VPosition = TransformSkinWithBumpFn(In, Out, vMS_VNormal)",
         "NPRVertexLightingFn(In, Out, AddLights)", "", "",
         "float4 vMS_Params; float3 vMS_Normal = ProcessPixelFn(In, vMS_Params)", "SoftShadow2Fn(In)",
         "NPRPixelLightingFn(In, Diffuse, Shadow, vMS_Normal, vMS_Params)", "; clip(Out.vColor.a - 0.03137); Out.vColor.a = 1.0"},
        // Skinned without a bump format: the defaults.
        {0x001, false, true, false, nullptr, nullptr, "", "", nullptr, nullptr,
         "PixelLightingFn(In, Diffuse, AddLights, Shadow, vMS_Normal, vMS_Params)", ""},
        {0x422, false, false, false, nullptr, nullptr, "; HoffmanAtmosphereVertexFn(In, Out)", "", nullptr, nullptr,
         "BunkerDetailFn(In, Diffuse, Shadow)", atm.c_str()},
        {0x822, false, false, false, nullptr, nullptr, "; HoffmanAtmosphereVertexFn(In, Out)",
         "; WaterEdgeSetFn(In, Out)", nullptr, nullptr, pixVertex, edge.c_str()},
        {0x062, false, false, false, nullptr, nullptr, "; HoffmanAtmosphereVertexFn(In, Out)", "", nullptr, nullptr,
         pixVertex, atmClip.c_str()},
        {0x022, false, false, true, nullptr, nullptr, "; HoffmanAtmosphereVertexFn(In, Out)", "", nullptr, nullptr,
         pixVertex, atmMod.c_str()},
        {0x020, false, false, false, nullptr, nullptr, "", "", nullptr, nullptr, pixVertex, lumOnly.c_str()},
        {0x060, false, false, false, nullptr, nullptr, "", "", nullptr, nullptr, pixVertex, lumClip.c_str()},
        {0x200, false, false, false, nullptr, nullptr, "", "", nullptr, nullptr, pixVertex,
         "; Out.vColor = float4(Out.vColor.rgb * Out.vColor.a, 0.0)"},
        {0x008, false, false, false, nullptr, nullptr, "", "", nullptr, nullptr, pixVertex, ""},
    };
    tSHShaderOverload hook;
    // The text must come in by reference. The calls below pass the hook's result and t together,
    // and C++ leaves the order of arguments open; a copy could be taken before the hook has
    // written.
    auto pre = [](bool follows, const std::string& text, const char* expected) {
        if (expected) {
            EXPECT_FALSE(follows);
            EXPECT_EQ(text, expected);
        } else {
            EXPECT_TRUE(follows);
            EXPECT_EQ(text, "");
        }
    };
    for (const tHookCase& c : cases) {
        // The trace prints the word in decimal: 0x051 appears as 81.
        SCOPED_TRACE(c.features);
        tKey key;
        key.hookFeatures = c.features;
        key.perPixel = c.perPixel;
        key.colourMod = c.colourMod;
        if (c.bump)
            key.tangent = 6;
        // The text starts as "x" so that a hook which declines must still be seen to empty it.
        std::string t = "x";
        pre(hook.PreMSTransform(key, &t), t, c.transform);
        t = "x";
        // The fog hook declines in all rows, also with the atmosphere bit 0x02; the atmosphere
        // enters through the texts after vertex and pixel lighting instead.
        pre(hook.PreMSFog(key, &t), t, nullptr);
        t = "x";
        pre(hook.PreMSVertexLighting(key, &t), t, c.vertexLighting);
        t = "x";
        hook.PostMSVertexLighting(key, &t);
        EXPECT_EQ(t, c.postVertexLighting);
        t = "x";
        pre(hook.PreMSShadowTransform(key, &t), t, nullptr);
        hook.PostMSShadowTransform(key, &t);
        EXPECT_EQ(t, c.postShadowTransform);
        t = "x";
        pre(hook.PreMSProcessPixel(key, &t), t, c.processPixel);
        t = "x";
        pre(hook.PreMSShadow(key, &t), t, c.shadow);
        t = "x";
        pre(hook.PreMSPixelLighting(key, &t), t, c.pixelLighting);
        t = "x";
        hook.PostMSPixelLighting(key, &t);
        EXPECT_EQ(t, c.postPixelLighting);
    }
}

// The value 1 takes the hooks out, while both 0 and 2 leave them installed.
TEST(SHShaderOverload, DisablingTakesTheHooksOutOfTheGenerator)
{
    tMShader* generator = tMShader::GetCompiler();
    SH_EnableShaderHooks(0);
    EXPECT_EQ(generator->GetHook(), SH_GetShaderOverload());
    SH_EnableShaderHooks(1);
    EXPECT_NE(generator->GetHook(), SH_GetShaderOverload());
    // The interface's defaults answer then.
    tKey key;
    // With skinning and a tangent the game's hook would write its own transform, as the 0x051 row
    // shows, so the empty text below can only come from the defaults.
    key.hookFeatures = 0x851;
    key.tangent = 6;
    std::string t = "x";
    EXPECT_TRUE(generator->GetHook()->PreMSTransform(key, &t));
    EXPECT_EQ(t, "");
    EXPECT_TRUE(generator->GetHook()->PreMSPixelLighting(key, &t));
    SH_EnableShaderHooks(2);
    EXPECT_EQ(generator->GetHook(), SH_GetShaderOverload());
    // The generator is shared by the tests, so the overload is taken out before it is destroyed.
    SH_EnableShaderHooks(1);
    tMShader::Destroy();
}

TEST(SHInitShaders, InstallsTheHooksBindingsAndTheGrassTemplatePassMaterial)
{
    // Run-time materials load through the memory file system.
    static bool fileSystems = [] {
        PXFile_SetupFileSystems();
        return true;
    }();
    (void)fileSystems;
    PCShader_RegisterType();
    PCMaterial_RegisterType();
    // Registers the type only when the code does not already lead to it, since another test in the
    // same process may have done so.
    if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
        PXAssetPool_RegisterType(PCBitmap_GetType());
    // SH_InitShaders makes assets in groups of its own and must leave the caller's current group
    // as it was.
    tPXAssetGroup* group = PXAssetPool_GetCurrentGroup();
    SH_InitShaders();
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), group);
    EXPECT_EQ(tMShader::GetCompiler()->GetHook(), SH_GetShaderOverload());
    EXPECT_NE(PXAssetPool_FindGroup("//MShader"), nullptr);

    tPXMaterial* grass = PXModel_GetPassMaterial(6);
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(tPXAsset::tType::Find(kPXMaterial_Code), grass->GetType());
    EXPECT_STREQ(grass->GetName(), "grasstemplate");
    // Both bits of 0x30 must be set; one alone would fail.
    EXPECT_EQ(grass->GetFlags() & 0x30, 0x30);
    EXPECT_EQ(grass->m_alphaReference, 0u);
    EXPECT_EQ(grass->m_alphaFunction, 8u);
    ASSERT_EQ(grass->m_effectCount, 1u);
    // The cast is valid only for a material of the PCMaterial type registered above.
    auto* effect = static_cast<tPCMaterial::tEffect*>(grass->GetEffect(0));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->m_textureCount, 8u);
    EXPECT_STREQ(effect->m_shaderName, "//MShader/MSBlendSurfaceStencil");
    EXPECT_EQ(effect->m_streams[0].kind, 4);
    // One stream, then the end marker.
    EXPECT_EQ(effect->m_streams[1].kind, kPXMaterial_StreamEnd);

    // Start-up may run again: the same material, built once, stays entry 6.
    SH_InitShaders();
    EXPECT_EQ(PXModel_GetPassMaterial(6), grass);
    // A second build into the same material would show here as another effect.
    EXPECT_EQ(grass->m_effectCount, 1u);
    // Entry 6 is process-wide, so it is emptied for whatever runs next.
    PXModel_SetPassMaterial(6, nullptr);
    SH_EnableShaderHooks(1);
    tMShader::Destroy();
}

}  // namespace
