// The shader generator: keys and the "MShader.h" text they give, the shared
// cache (equal keys, regeneration), compile failures and device refusals,
// generation off the render thread, the hook source-text reader, fix-ups
// and blend states, and a table of inputs compiled through the compiler.

#include "MSShaderGenFixture.h"

#include "MS3DDevice.h"
#include "MSInclude.h"
#include "PXFileSystems.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"
#include "Platform/Shader/PlatShaderCompiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace wftest;
using tKey = tMShader::tKey;

// Holds the one shared generator with fixed settings and an effect file that starts with no
// techniques. A test adds techniques to `file`, then either reads the "MShader.h" text through
// `Prelude` or runs the whole path, key to compiled stages, through `Generate`. Destroying the
// generator after each test keeps its cache, live-object count and texture bindings from reaching
// the next one.
class ShaderGen : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallGenIncludes();
        gen = tMShader::GetCompiler();
        // The texts are installed a second time because a compiler made after another was
        // destroyed reads the include files it finds into the same table; this puts the test texts
        // back on top.
        InstallGenIncludes();
        // Two shadow maps, mode 0 and no fog are the baseline the expected texts rest on. Tests
        // that need mode 3 or fog set them themselves.
        gen->SetShadowMapCount(2);
        gen->SetShadowMode(0);
        gen->SetFog(false);
        file.name = "MSTest.sha";
        file.text = kGenEffect;
    }
    void TearDown() override
    {
        // Cleared here as well as in the test, since a failed ASSERT returns from the test early
        // and the hook would otherwise go on failing compiles in later tests.
        plat::SetShaderCompileFailHook(nullptr);
        tMShader::Destroy();
    }
    // The prelude a generation writes for the first pass of `t`.
    std::string Prelude(const tMShaderTechnique& t, const tMShaderMesh* mesh, tMShaderMaterialEffect* mat,
                        tKey* keyOut = nullptr)
    {
        // `BuildKey` may change the material as well as read it: a layer blended by value has its
        // value stored in `mat->blendParams`. That is why the material is passed as a pointer to
        // non-const.
        tKey key = gen->BuildKey(mesh, mat, t, 0, 0);
        if (keyOut)
            *keyOut = key;
        tMShader::tSections sections;
        // After a reset the sections count as kept, so with no hook text the prelude is made of
        // the generator's default code alone.
        sections.Reset();
        return gen->WritePrelude(key, {}, sections);
    }
    tMShaderObject** Generate(tMShaderMesh* mesh, tMShaderMaterialEffect* mat, tMShaderEffectInstance* inst,
                              tMShaderFixUpList** fixUps, int* count)
    {
        // The instance keeps only a pointer to the fixture's file, so techniques have to be in
        // `file` before the call, and the instance must not be used once the fixture is gone.
        inst->file = &file;
        return gen->GenerateShaders(mesh, mat, inst, fixUps, count);
    }

    tMShader* gen = nullptr;
    // `SetUp` gives it a name and a text but no technique. The order in which a test adds
    // techniques is the order in which they are tried.
    tMShaderEffectFile file;
};

// Matches any part of the text, so the check that "MS_NORMAL" is absent also rules out longer
// names that begin with it, such as "MS_NORMALMAPPING".
bool Has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

TEST_F(ShaderGen, PinnedPreludesFollowTheKey)
{
    tMShaderMesh mesh = MakeMesh(1, 1, 2, 1);
    // The request stays on for the unlit, lit and 1.1 cases alike, so a missing MS_SHADOW in the
    // unlit text is due to NOLIGHTING and not to the mesh: the lit technique gets MS_SHADOW0 from
    // the same mesh and material.
    mesh.flags = kMShaderMesh_RequestShadows;
    tMShaderMaterialEffect mat = MakeMaterial(2);

    // NOLIGHTING: no normal, tangent or shadow register even with all streams.
    std::string noLight = Prelude(MakeTechnique(kMSInterface_NOLIGHTING | kMSInterface_AUTOUV), &mesh, &mat);
    EXPECT_FALSE(Has(noLight, "MS_NORMAL")) << noLight;
    EXPECT_FALSE(Has(noLight, "MS_TANGENT"));
    EXPECT_FALSE(Has(noLight, "MS_SHADOW"));
    EXPECT_FALSE(Has(noLight, "MS_NUMLIGHTS"));
    // The same technique lit has all three.
    std::string lit = Prelude(MakeTechnique(kMSInterface_AUTOUV), &mesh, &mat);
    EXPECT_TRUE(Has(lit, "#define MS_NORMAL vTexCoord")) << lit;
    EXPECT_TRUE(Has(lit, "#define MS_TANGENT vTexCoord"));
    EXPECT_TRUE(Has(lit, "#define MS_SHADOW0 vTexCoord"));

    // Pixel shader 1.1 takes no tangent, even from a mesh that has them.
    std::string ps11 = Prelude(MakeTechnique(0, "vs_1_1", "ps_1_1"), &mesh, &mat);
    EXPECT_FALSE(Has(ps11, "MS_TANGENT")) << ps11;
    EXPECT_FALSE(Has(ps11, "MS_NORMALMAPPING"));
    // The newline in the pattern pins a define with no value after its name.
    EXPECT_TRUE(Has(ps11, "#define MS_VERTEXLIGHTING\n"));

    // A layer blended by value reads fBlend with its index, and the
    // material's parameter takes the layer's value.
    mat.layers[2] = {4, 0.25f};
    // Layer 2 gives both the macro number and the index into `fBlend`. The macro interpolates:
    // with vColor1 at 0, vColor2 at 1 and the layer's 0.25 it gives (1 - 0) * 0.25 + 0 = 0.25. The
    // value itself is not in the text, only the index, so it has to reach the shader through
    // `blendParams`.
    std::string blended = Prelude(MakeTechnique(0), &mesh, &mat);
    EXPECT_TRUE(Has(blended, "#define MSBlend2(vColor1, vColor2) (vColor2 - vColor1) * fBlend[2] + vColor1\n"))
        << blended;
    EXPECT_FLOAT_EQ(mat.blendParams[2], 0.25f);
}

// Compares the complete text, tabs and line order included, so any change to what the generator
// writes shows here first. The text also shows an order that effects depend on: MSTransform
// declares vMS_VPosition, and MSProcessPixel declares vMS_Params and vMS_Normal, as locals that
// macros such as MSGetVertexPosition and MSGetNormal read. An effect has to use the declaring
// macro earlier in the same function.
TEST_F(ShaderGen, WholePreludeOfAPlainTexturedKey)
{
    // Position and one uv set, automatic coordinates, vertex and pixel 2.0,
    // no normals, no shadows (the mesh forbids them), no fog.
    tMShaderMesh mesh = MakeMesh(0, 0, 1, 0);
    mesh.flags = kMShaderMesh_NoShadowsPS2;
    tMShaderMaterialEffect mat = MakeMaterial(1);
    const std::string expected =
        "struct VSOutput\n{\n"
        "\tfloat4\tvPosition\t\t: POSITION;\n"
        "\tfloat \tfFog\t\t\t: FOG;\n"
        "\tfloat4\tvTexCoord0\t\t: TEXCOORD0;\n"
        "\tfloat4\tvTexCoord1\t\t: TEXCOORD1;\n"
        "};\n"
        "#define PSInput VSOutput\n"
        "#define MS_INPUTUV0 In.vTexCoord0.xy\n"
        "#define MS_AUTOUV0 vTexCoord0.xy\n"
        "#define MS_SETAUTOUV vTexCoord0.zw\n"
        "#define MS_WORLDPOS vTexCoord1\n"
        "#define MS_DEPTH vTexCoord1.w\n"
        "#define MSTransform(In, Out) Out.fFog = 1.0; float4 vMS_VPosition = MSTransformFn(In, Out); "
        "MSAutoUV1Fn(In, Out)\n"
        "#define MSFog(In, Out) \n"
        "#define MSVertexLighting(In, Out, AddLights) \n"
        "#define MSShadowTransform(In, Out) \n"
        "#define MSProcessPixel(In) float4 vMS_Params; float3 vMS_Normal = MSProcessPixelFn(In, vMS_Params)\n"
        "#define MSShadow(In) 1.0\n"
        "#define MSPixelLighting(In, Diffuse, AddLights, Shadow) MSPixelLightingVertexFn(In, Diffuse, AddLights, "
        "Shadow)\n"
        "#define MSBlend0(vColor1, vColor2) vColor2\n"
        "#define MSBlend1(vColor1, vColor2) vColor2\n"
        "#define MSBlend2(vColor1, vColor2) vColor2\n"
        "#define MSBlend3(vColor1, vColor2) vColor2\n"
        "#define MSBlend4(vColor1, vColor2) vColor2\n"
        "#define MSBlend5(vColor1, vColor2) vColor2\n"
        "#define MSBlend6(vColor1, vColor2) vColor2\n"
        "#define MSGetVertexPosition(In) vMS_VPosition\n"
        "#define MSGetVertexNormal(In) vMS_VNormal\n"
        "#define MSCalculateVertexDiffuseLight(In, Diffuse, Direction, Intensity) "
        "MSCalculateVertexDiffuseLightFn(In, Diffuse, Direction, Intensity, vMS_VNormal)\n"
        "#define MSGetNormal(In) vMS_Normal\n"
        "#define MSGetSpecularMultiplier(In) vMS_Params.y\n"
        "#define MSCalculatePixelDiffuseLight(In, Diffuse, Direction, Intensity) "
        "MSCalculatePixelDiffuseLightFn(In, Diffuse, Direction, Intensity, vMS_Normal)\n"
        "#include \"MSCore.h\"\n"
        "#include \"MSUser.h\"\n"
        "\n";
    // AUTOUV is what brings in the MS_AUTOUV0 and MS_SETAUTOUV lines and the MSAutoUV1Fn call. The
    // uv set shares one register with its automatic coordinates, .xy and .zw, so the world
    // position lands in register 1.
    EXPECT_EQ(Prelude(MakeTechnique(kMSInterface_AUTOUV), &mesh, &mat), expected);
}

TEST_F(ShaderGen, EqualKeysShareOneObjectAndRegeneratingCompilesNothing)
{
    tMShaderMesh mesh = MakeMesh(1, 0, 1, 0);
    // Two separate materials with equal contents: sharing has to come from equal keys, not from
    // the same material being passed twice.
    tMShaderMaterialEffect matA = MakeMaterial(1), matB = MakeMaterial(1);
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV));
    tMShaderEffectInstance a, b;
    tMShaderFixUpList *fa = nullptr, *fb = nullptr;
    int na = 0, nb = 0;
    tMShaderObject** sa = Generate(&mesh, &matA, &a, &fa, &na);
    ASSERT_NE(sa, nullptr) << gen->LastErrors();
    ASSERT_EQ(na, 1);
    ASSERT_TRUE(sa[0]->HasVertexCode()) << gen->LastErrors();
    ASSERT_TRUE(sa[0]->HasPixelCode()) << gen->LastErrors();
    tMShaderObject** sb = Generate(&mesh, &matB, &b, &fb, &nb);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sa[0], sb[0]);
    // Each generation holds one reference, so two generations of one key give a count of 2 on a
    // single live object.
    EXPECT_EQ(sa[0]->RefCount(), 2);
    EXPECT_EQ(gen->LiveObjects(), 1);
    // Saved because the array `sa` goes back with the release below. The object itself stays in
    // the generator's cache at a count of 0, which is what makes reading it afterwards valid.
    tMShaderObject* shared = sa[0];

    tMShader::ReleaseShaders(sa, fa, na);
    tMShader::ReleaseShaders(sb, fb, nb);
    EXPECT_EQ(shared->RefCount(), 0);
    const uint64_t compiles = gen->Compiles();
    const plat::ShaderCacheStats before = plat::GetShaderCacheStats();
    tMShaderObject** again = Generate(&mesh, &matA, &a, &fa, &na);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], shared);
    EXPECT_EQ(shared->RefCount(), 1);
    EXPECT_EQ(gen->Compiles(), compiles);
    const plat::ShaderCacheStats after = plat::GetShaderCacheStats();
    // An unchanged sum of hits and misses shows that the compiler's own cache was not even asked:
    // the generator found the finished object by its key. The compile count alone would not tell
    // this from a hit further down.
    EXPECT_EQ(after.hits + after.misses, before.hits + before.misses);
    tMShader::ReleaseShaders(again, fa, na);
}

TEST_F(ShaderGen, ForcedCompileFailureDrawsThePassFixedFunction)
{
    tMShaderMesh mesh = MakeMesh(1, 0, 1, 0);
    tMShaderMaterialEffect mat = MakeMaterial(1);
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV));
    tMShaderPass& pass = file.techniques[0].passes[0];
    pass.fixUps.push_back({0, "tDiffuse", {}});
    // Returning true makes the compile fail with the text put in `error`. The entry point is part
    // of that text, so the check on `LastErrors` below can tell that the vertex stage was the one
    // reported.
    plat::SetShaderCompileFailHook([](const plat::ShaderCompileRequest& r, std::string* error) {
        *error = "forced failure of " + r.entryPoint;
        return true;
    });
    tMShaderEffectInstance inst;
    tMShaderFixUpList* fixUps = nullptr;
    int n = 0;
    tMShaderObject** s = Generate(&mesh, &mat, &inst, &fixUps, &n);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s[0]->HasVertexCode());
    EXPECT_TRUE(s[0]->IsFixedFunction());
    // Generation writes its result back into the mesh, so a caller can see there that the pass is
    // drawn fixed-function.
    EXPECT_EQ(mesh.fixedFunction, 1);
    EXPECT_TRUE(Has(gen->LastErrors(), "forced failure of VSMain")) << gen->LastErrors();
    // Without pixel code the pass keeps its own fix-ups.
    ASSERT_EQ(fixUps[0].size(), 1u);
    EXPECT_EQ(fixUps[0][0].texture, "tDiffuse");
    tMShader::ReleaseShaders(s, fixUps, n);

    // A real compile error is reported the same way.
    plat::SetShaderCompileFailHook(nullptr);
    // With the hook gone, the broken line at the end of the effect text makes the compiler itself
    // reject the source.
    file.text = std::string(kGenEffect) + "\nthis is not hlsl\n";
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV));
    // Leaves just the new technique, which has no fix-ups of its own. Adding and erasing can move
    // or destroy the first technique, so the reference `pass` taken above must not be used from
    // here on.
    file.techniques.erase(file.techniques.begin());
    tMShaderEffectInstance inst2;
    s = Generate(&mesh, &mat, &inst2, &fixUps, &n);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s[0]->HasVertexCode());
    EXPECT_TRUE(Has(gen->LastErrors(), "error")) << gen->LastErrors();
    tMShader::ReleaseShaders(s, fixUps, n);
}

TEST_F(ShaderGen, EmptyPixelProfileIsVertexOnlyWhenSkinnedElseFixedFunction)
{
    tMShaderMaterialEffect mat = MakeMaterial(1);
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV, "vs_2_0", ""));
    tMShaderMesh rigid = MakeMesh(1, 0, 1, 0);
    // Copied before any generation, because generating writes `fixedFunction` into the mesh and
    // the two results are compared separately.
    tMShaderMesh skinned = rigid;
    skinned.skinned = true;
    // The key takes its bone count from here: 3 weights give `bones` 3 and the define
    // MS_NUMBONESPERVERT 3. Skinning needs the vertex stage, so this mesh gets vertex code even
    // with no pixel profile.
    skinned.maxWeights = 3;

    tMShaderEffectInstance i1, i2;
    tMShaderFixUpList *f1 = nullptr, *f2 = nullptr;
    int n1 = 0, n2 = 0;
    tMShaderObject** s1 = Generate(&rigid, &mat, &i1, &f1, &n1);
    ASSERT_NE(s1, nullptr);
    EXPECT_TRUE(s1[0]->Key().fixedFunction);
    EXPECT_FALSE(s1[0]->HasVertexCode());
    EXPECT_EQ(rigid.fixedFunction, 1);

    tMShaderObject** s2 = Generate(&skinned, &mat, &i2, &f2, &n2);
    ASSERT_NE(s2, nullptr);
    EXPECT_TRUE(s2[0]->HasVertexCode()) << gen->LastErrors();
    EXPECT_FALSE(s2[0]->HasPixelCode());
    EXPECT_EQ(s2[0]->Key().bones, 3);
    EXPECT_EQ(skinned.fixedFunction, 0);
    tKey key = s2[0]->Key();
    tMShader::tSections sections;
    sections.Reset();
    // Writes the text again from the key stored in the object, which shows that the key alone,
    // with untouched sections, is enough to give it. MS_FIXEDFUNCTION is defined here although
    // vertex code exists, as the pixel side has none.
    const std::string prelude = gen->WritePrelude(key, {}, sections);
    EXPECT_TRUE(Has(prelude, "#define MS_FIXEDFUNCTION\n#define MS_NUMBONESPERVERT 3\n")) << prelude;
    tMShader::ReleaseShaders(s1, f1, n1);
    tMShader::ReleaseShaders(s2, f2, n2);
}

TEST_F(ShaderGen, HookDefinesAndSectionsGrowPastTheOldLimits)
{
    // A define of 300 characters and a section of 600 make "MShader.h"
    // longer than 4096 bytes; all of it reaches the compiler.
    struct tLongHook : tMShader::tMSOverload {
        // Called during generation to add defines and section text. The number it returns ends up
        // in the key as `hookFeatures`, so generations for which a hook returns different numbers
        // do not share an object.
        uint32_t Setup(const tMShaderMesh*, tMShaderMaterialEffect*, bool, tKey* key,
                       tMShader::tDefineList* defines, std::string* source) override
        {
            // Only the name and value are passed. `AddDefine` supplies the leading "#define " and
            // the newline, as the check on the finished header shows.
            tMShader::AddDefine(defines, "MS_LONG_VALUE " + std::string(300, 'a'));
            std::string write;
            // The pieces are joined without separators, so each carries its own trailing space.
            // Ten of them have 19 characters and eighty have 20, which makes 10 * 19 + 80 * 20 =
            // 1790 characters in the section.
            for (int i = 0; i < 90; ++i)
                write += "Write \"float fPad" + std::to_string(i) + " = 0.0; \" ";
            *source = "PreMSTransform " + write + "EndPreMSTransform +";
            (void)key;
            return 7;
        }
    } hook;
    gen->SetHook(&hook);
    tMShaderMesh mesh = MakeMesh(1, 1, 2, 1);
    tMShaderMaterialEffect mat = MakeMaterial(2);
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV | kMSInterface_AUTORGB, "vs_3_0", "ps_3_0"));
    tMShaderEffectInstance inst;
    tMShaderFixUpList* fixUps = nullptr;
    int n = 0;
    tMShaderObject** s = Generate(&mesh, &mat, &inst, &fixUps, &n);
    // The hook is a local object, so the generator must let go of it before the first ASSERT that
    // could leave the function.
    gen->SetHook(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s[0]->HasVertexCode()) << gen->LastErrors();
    EXPECT_TRUE(s[0]->HasPixelCode()) << gen->LastErrors();
    EXPECT_EQ(s[0]->Key().hookFeatures, 7u);
    // The last generation leaves its prelude in the include manager under this name, so this is
    // the text the compiler was given and not a fresh one.
    const char* header = MSInclude_Get().Lookup("MShader.h");
    ASSERT_NE(header, nullptr);
    const std::string text(header);
    EXPECT_GT(text.size(), 4096u);
    EXPECT_TRUE(Has(text, ("#define MS_LONG_VALUE " + std::string(300, 'a') + "\n").c_str()));
    // The final pad followed directly by the default code shows two things at once: the long
    // section was not cut short, and the "+" after its end word kept the default text behind it.
    EXPECT_TRUE(Has(text, "float fPad89 = 0.0; float3 vMS_VNormal;")) << text.substr(0, 200);
    tMShader::ReleaseShaders(s, fixUps, n);
}

TEST_F(ShaderGen, SourceTextOptionsAndSections)
{
    tMShaderMesh mesh = MakeMesh(1, 0, 1, 0);
    tMShaderMaterialEffect mat = MakeMaterial(1);
    gen->SetFog(true);
    tKey key = gen->BuildKey(&mesh, &mat, MakeTechnique(kMSInterface_AUTOUV), 0, 0);
    ASSERT_TRUE(key.lighting);
    ASSERT_FALSE(key.perPixel);
    ASSERT_TRUE(key.fog);
    // The options hand out registers from the first free one, so the expected indices below are
    // given relative to this count.
    const uint8_t count = key.numTexCoord;

    // Commas, spaces and semicolons all separate words here. The register numbers follow from the
    // count before the call: if it were 2, the normal would take 2, the light 3, the two user
    // coordinates 5 and 6, and the new count would be 7.
    tMShader::ReadSourceOptions("PerPixelLighting, AddUserTexCoord 2; DisableFog", &key);
    EXPECT_TRUE(key.perPixel);
    EXPECT_EQ(key.lightColour, tKey::kNone);
    EXPECT_EQ(key.normal, count);
    EXPECT_EQ(key.light, count + 1);
    EXPECT_EQ(key.userTexCoord, count + 3);
    EXPECT_EQ(key.userCount, 2);
    EXPECT_EQ(key.numTexCoord, count + 5);
    EXPECT_FALSE(key.fog);

    // The conditions are judged against the key as the options left it: lit, fog off, mesh not
    // skinned. "Skin Fog" therefore fails, "!Skin|Lighting" holds, and the nested "Skin" block is
    // passed over without ending the outer one. A "+" after a section's end word sets its `keep`
    // flag, and "break" drops the rest of the section.
    const char* source =
        "Define MS_EXTRA\n"
        "PreMSFog Write \"a\" Description Skin Fog Write \"z\" EndDescription Write \"b\" EndPreMSFog\n"
        "PostMSFog Description !Skin|Lighting Write \"c\" Description Skin Write \"x\" EndDescription "
        "Write \"d\" EndDescription break Write \"e\" EndPostMSFog +\n"
        "PreMSShadow Description NormalIndex ShadowIndex1 Write \"f\" EndDescription EndPreMSShadow\n"
        "PreMSPixelLighting Write \"EndPreMSPixelLighting\" EndPreMSPixelLighting +";
    tMShader::tDefineList defines;
    tMShader::tSections sections;
    sections.Reset();
    tMShader::ReadSourceCode(source, key, &defines, &sections);
    ASSERT_EQ(defines.size(), 1u);
    EXPECT_EQ(defines[0], "#define MS_EXTRA\n");
    EXPECT_EQ(sections.text[2], "ab");  // PreMSFog: the block does not hold
    EXPECT_FALSE(sections.keep[2]);
    EXPECT_EQ(sections.text[3], "cd");  // PostMSFog: nested block skipped, rest after break skipped
    EXPECT_TRUE(sections.keep[3]);
    EXPECT_EQ(sections.text[10], "f");  // PreMSShadow
    EXPECT_EQ(sections.text[12], "EndPreMSPixelLighting");  // quoted end word is text
    EXPECT_TRUE(sections.keep[12]);
    EXPECT_TRUE(sections.keep[0]);  // untouched sections keep hooks and defaults

    // A section replaces the default code unless kept.
    const std::string prelude = gen->WritePrelude(key, defines, sections);
    EXPECT_TRUE(Has(prelude, "#define MS_EXTRA\n"));
    // The Pre and Post sections of one macro are joined in that order into a single define: "ab"
    // from section 2, then "cd" from section 3.
    EXPECT_TRUE(Has(prelude, "#define MSFog(In, Out) abcd\n")) << prelude;
    EXPECT_TRUE(Has(prelude, "#define MS_USERTEXCOORD1 vTexCoord"));

    // Source names stay inside "MShader/".
    EXPECT_EQ(tMShader::LoadSource("../../etc/passwd"), "");
    EXPECT_EQ(tMShader::LoadSource("/etc/passwd"), "");
}

TEST_F(ShaderGen, TextureBindingsStopAtThirtyTwo)
{
    // Fills every place, tBound0 to tBound31. Bindings are found by variable name, so binding
    // tBound3 again needs no free place, while a new name needs one that `RemoveTextureBinding`
    // has given back.
    for (int i = 0; i < tMShader::kMaxTextureBindings; ++i)
        ASSERT_TRUE(gen->AddTextureBinding(("tBound" + std::to_string(i)).c_str(), "//Orvane/Default")) << i;
    EXPECT_FALSE(gen->AddTextureBinding("tOneTooMany", "//Orvane/Default"));
    // A variable already bound takes its new bitmap; a freed place takes a new one.
    EXPECT_TRUE(gen->AddTextureBinding("tBound3", "//Orvane/Other"));
    gen->RemoveTextureBinding("tBound0");
    EXPECT_TRUE(gen->AddTextureBinding("tOneTooMany", "//Orvane/Default"));
    tMShaderEffectInstance inst;
    // Generation copies the bound bitmaps into the instance's textures of the same names, and the
    // checks below read them from there. A binding takes effect at the next generation.
    inst.textures = {{"tBound3", ""}, {"tOneTooMany", ""}};
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV));
    tMShaderMesh mesh = MakeMesh(0, 0, 1, 0);
    tMShaderMaterialEffect mat = MakeMaterial(1);
    tMShaderFixUpList* fixUps = nullptr;
    int n = 0;
    tMShaderObject** s = Generate(&mesh, &mat, &inst, &fixUps, &n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(inst.FindTexture("tBound3")->second, "//Orvane/Other");
    EXPECT_EQ(inst.FindTexture("tOneTooMany")->second, "//Orvane/Default");
    tMShader::ReleaseShaders(s, fixUps, n);
}

TEST_F(ShaderGen, FixUpsComeFromTheCompiledSamplersAndUserBlocks)
{
    tMShaderMesh mesh = MakeMesh(1, 0, 1, 1);
    mesh.flags = kMShaderMesh_RequestShadows;
    gen->SetShadowMode(3);
    tMShaderMaterialEffect mat = MakeMaterial(1);
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV, "vs_3_0", "ps_3_0"));
    tMShaderEffectInstance inst;
    // The instance starts with this one sampler. Those for the shadow maps and the normal map come
    // from the generation itself.
    inst.samplers.push_back({"SamplerDiffuse", "tDiffuse", {{"MinFilter", "Linear"}}});
    inst.textures = {{"tDiffuse", ""}, {"tShadow", ""}};
    ASSERT_TRUE(gen->AddTextureBinding("tShadow", "//Orvane/ShadowMap"));
    ASSERT_TRUE(gen->AddTextureBinding("tNotThere", "//Orvane/Other"));
    tMShaderFixUpList* fixUps = nullptr;
    int n = 0;
    tMShaderObject** s = Generate(&mesh, &mat, &inst, &fixUps, &n);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s[0]->HasPixelCode()) << gen->LastErrors();
    // Searches by sampler index, since the order of the list is not part of what is tested. The
    // pointer leads into `fixUps[0]` and is good only until `ReleaseShaders`.
    auto find = [&](uint32_t target) -> const tMShaderFixUp* {
        for (const tMShaderFixUp& f : fixUps[0])
            if (f.target == target)
                return &f;
        return nullptr;
    };
    const tMShaderFixUp* diffuse = find(0);
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse->texture, "tDiffuse");
    const tMShaderFixUp* shadow = find(6);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->texture, "tShadow");
    ASSERT_EQ(shadow->states.size(), 3u);
    EXPECT_EQ(shadow->states[2], (std::pair<std::string, std::string>("AddressU", "Clamp")));
    const tMShaderFixUp* normalMap = find(5);
    ASSERT_NE(normalMap, nullptr);
    EXPECT_EQ(normalMap->texture, "tNormalMap");
    EXPECT_NE(find(7), nullptr);  // the second shadow map
    // The instance was given only SamplerDiffuse, so finding this one shows that generation adds
    // the samplers it needs to the instance.
    EXPECT_NE(inst.FindSampler("SamplerShadow1"), nullptr);
    EXPECT_EQ(inst.FindTexture("tShadow")->second, "//Orvane/ShadowMap");
    // A binding only fills textures the instance already has. One for an unknown name is passed
    // over and adds no entry.
    EXPECT_EQ(inst.FindTexture("tNotThere"), nullptr);
    tMShader::ReleaseShaders(s, fixUps, n);
}

TEST_F(ShaderGen, ApplyPassRequestsEachBlendModesStates)
{
    tMS3DStateMachine machine(nullptr, false, false);
    // The state machine is addressed by row in its own table, while the test knows the Direct3D
    // state codes, so each code is looked up once here.
    auto row = [](uint32_t code) {
        for (int i = 0; i < kMS3DState_RenderStateCount; ++i)
            if (MS3DState_GetRenderStateRow(i).code == code)
                return uint32_t(i);
        return 0u;
    };
    // D3DRS codes: COLORWRITEENABLE, ALPHABLENDENABLE, SRCBLEND, DESTBLEND, ZWRITEENABLE, BLENDOP.
    const uint32_t rows[6] = {row(168), row(27), row(19), row(20), row(14), row(171)};
    // The numbers are Direct3D 9 blend factors and operations. Mode 1 adds source to target, and
    // mode 2 subtracts source from target: a target of 0.75 and a source of 0.25 leave 0.5. Modes
    // 3 and 4 are the usual alpha blend, mode 5 multiplies the target by the source colour, and
    // modes 6 and 7 scale the target by source alpha, with and without adding the source. A write
    // mask of 7 leaves target alpha alone, while 15 writes it too.
    struct Case {
        int mode;
        uint32_t colourWrite, src, dest, blendOp;
    } cases[] = {
        {1, 15, 2, 2, 1}, {2, 15, 2, 2, 3}, {3, 7, 5, 6, 1}, {4, 7, 5, 6, 1},
        {5, 7, 1, 3, 1},  {6, 7, 2, 5, 1},  {7, 7, 1, 5, 1},
    };
    for (const Case& c : cases) {
        tMShaderMaterialEffect mat;
        mat.materialFlags2 = kMShaderMat_BlendWritesDepth;
        mat.layers[1].mode = c.mode;
        machine.Reset();
        // Gives the blend operation a known value before the pass is applied. It has to come
        // first, or it would overwrite the 3 that mode 2 asks for.
        machine.SetRenderState(rows[5], 1);
        int applied = 0;
        tMShaderFixUpList fixUps(2);
        // The layer index passed is 1, the same layer whose mode was set above. The callback runs
        // once per fix-up, so two empty fix-ups must give a count of 2.
        tMShaderObject::ApplyPass(&machine, &fixUps, mat, 1, [&applied](const tMShaderFixUp&) { ++applied; });
        // State requests are held until the flush, and `DeviceRenderState` reports what has been
        // sent, so reading earlier would show old values.
        machine.Flush();
        EXPECT_EQ(applied, 2);
        EXPECT_EQ(machine.DeviceRenderState(rows[0]), c.colourWrite) << c.mode;
        EXPECT_EQ(machine.DeviceRenderState(rows[1]), 1u) << c.mode;
        EXPECT_EQ(machine.DeviceRenderState(rows[2]), c.src) << c.mode;
        EXPECT_EQ(machine.DeviceRenderState(rows[3]), c.dest) << c.mode;
        EXPECT_EQ(machine.DeviceRenderState(rows[4]), 1u) << c.mode;
        EXPECT_EQ(machine.DeviceRenderState(rows[5]), c.blendOp) << c.mode;
    }
    tMShaderMaterialEffect none;
    // Blending is switched on first, so that the 0 read at the end can only come from `ApplyPass`
    // turning it off for a layer without a blend mode. The null list also pins that a pass may
    // have no fix-ups.
    machine.SetRenderState(rows[1], 1);
    tMShaderObject::ApplyPass(&machine, nullptr, none, 0);
    machine.Flush();
    EXPECT_EQ(machine.DeviceRenderState(rows[1]), 0u);
}

// Generation on a loader thread makes no device shaders; the render thread
// makes them at first use, and a device that refuses them sends the
// generation on the render thread to the next technique.
class ShaderGenDevice : public ShaderGen {
protected:
    // The order matters: the recording system has to be in place before `PXScreen_Create` makes
    // the device from it, and the generator can be given the device only after that.
    void SetUp() override
    {
        ShaderGen::SetUp();
        plat::d3d::System* system = plat::d3d::CreateRecordingSystem(plat::d3d::Script(), &log);
        scripted = static_cast<plat::d3d::ScriptedSystem*>(system);
        PXScreen_SetHeadlessSystem(system);
        // Drops the reference from creation. `scripted` is used long after this, so it is good
        // only while the screen code holds the system, which ends in `TearDown`.
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        ASSERT_NE(MS3DDevice_Get(), nullptr);
        gen->SetDevice(MS3DDevice_Get()->GetD3DDevice());
    }
    // The generator goes first, since it owns shaders made on the device that `PXScreen_Destroy`
    // takes down. The headless system and back end are then put back, as both are global settings
    // that other tests share.
    void TearDown() override
    {
        ShaderGen::TearDown();
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }
    // The recording system writes here through a pointer, so the log has to outlive the device. As
    // a member it is destroyed only after `TearDown` has run.
    plat::d3d::CallLog log;
    plat::d3d::ScriptedSystem* scripted = nullptr;
};

TEST_F(ShaderGenDevice, LoaderThreadGenerationDefersDeviceShaders)
{
    tMShaderMesh mesh = MakeMesh(1, 0, 1, 0);
    tMShaderMaterialEffect mat = MakeMaterial(1);
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV));
    tMShaderEffectInstance inst;
    inst.file = &file;
    tMShaderObject** s = nullptr;
    tMShaderFixUpList* fixUps = nullptr;
    int n = 0;
    // Starts as true so that the check fails if the loader never gets as far as `Prepare`.
    bool preparedThere = true;
    std::thread loader([&] {
        s = gen->GenerateShaders(&mesh, &mat, &inst, &fixUps, &n);
        if (s)
            preparedThere = s[0]->Prepare();
    });
    // The thread writes to locals of this function, so nothing may read them before the join.
    loader.join();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(preparedThere);
    EXPECT_FALSE(s[0]->Created());
    EXPECT_TRUE(s[0]->Prepare()) << gen->LastErrors();
    EXPECT_TRUE(s[0]->Created());
    EXPECT_NE(s[0]->DeviceVertexShader(), nullptr);
    EXPECT_NE(s[0]->DevicePixelShader(), nullptr);
    // Device loss drops them; the next use makes them again.
    MSD3DResource_InvalidateAll(3);
    // Only the device shaders are gone. The object and its compiled code remain, which is why
    // `Prepare` can make them again without a new generation.
    EXPECT_FALSE(s[0]->Created());
    EXPECT_TRUE(s[0]->Prepare());
    tMShader::ReleaseShaders(s, fixUps, n);
}

TEST_F(ShaderGenDevice, UserConstantsSendWholeRegistersFromRegister104)
{
    // Five floats fill two registers; the second is padded, nothing is read
    // past the caller's data.
    const float values[5] = {1, 2, 3, 4, 5};
    // Drops the calls made while the device was set up, so that the log holds just the upload
    // under test.
    log.Clear();
    EXPECT_TRUE(gen->SetUserConstants(2, values, sizeof values));
    // User register 2 is device register 104 + 2 = 106. Five floats need two registers of four, so
    // eight floats are sent and the last three are padding.
    EXPECT_EQ(log.Only({"SetVertexShaderConstantF"}), std::vector<std::string>{"SetVertexShaderConstantF(106, 2)"});
    // The two registers would be 104 + 151 = 255 and 256, and the last of the 256 vertex constants
    // is 255. The whole call is refused and not cut down to the part that fits.
    EXPECT_FALSE(gen->SetUserConstants(151, values, sizeof values));
    bool fromLoader = true;
    std::thread loader([&] { fromLoader = gen->SetUserConstants(0, values, sizeof values); });
    loader.join();
    EXPECT_FALSE(fromLoader);
}

TEST_F(ShaderGenDevice, RefusedShadersFallBackToTheNextTechnique)
{
    tMShaderMesh mesh = MakeMesh(1, 0, 1, 0);
    tMShaderMaterialEffect mat = MakeMaterial(1);
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV, "vs_3_0", "ps_3_0"));
    file.techniques.push_back(MakeTechnique(kMSInterface_AUTOUV | kMSInterface_NOLIGHTING));
    tMShaderEffectInstance inst;
    tMShaderFixUpList* fixUps = nullptr;
    int n = 0;
    // Refuses one creation only: the first technique fails on it, and the second then finds the
    // device willing.
    scripted->script().failResourceCreations = 1;
    tMShaderObject** s = Generate(&mesh, &mat, &inst, &fixUps, &n);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0]->Key().techniqueIndex, 1);
    EXPECT_TRUE(s[0]->Created());
    // The refused object stays cached, unreferenced.
    EXPECT_EQ(gen->LiveObjects(), 2);
    tMShader::ReleaseShaders(s, fixUps, n);

    // With every technique refused nothing draws.
    scripted->script().failResourceCreations = 100;
    // Without this the second technique would still have its device shaders from the first
    // generation and would be used without creating anything, so no refusal could happen.
    MSD3DResource_InvalidateAll(3);
    EXPECT_EQ(Generate(&mesh, &mat, &inst, &fixUps, &n), nullptr);
    EXPECT_EQ(n, 0);
    scripted->script().failResourceCreations = 0;
}

// Every value of every axis and every pair of the register-giving axes,
// each compiled vertex and pixel stage.
TEST_F(ShaderGen, CompilesATableOfGeneratorInputs)
{
    // The defaults form the base input. The single-axis loops change one field of it, a few of
    // them with a second field set so that the axis has something to act on, and the pair loops
    // combine several.
    struct tInput {
        int version = 1;     // 0: 1.1, 1: 2.0, 2: 3.0
        int streams = 1;     // 0: position only, 1: +normal+uv, 2: +colour, 3: +tangent, 4: 3 uv sets
        int bones = 0;       // 0: rigid, 1..4 bones per vertex
        uint32_t ms = kMSInterface_AUTOUV;
        uint32_t matFlags = 0;
        bool fog = false;
        int shadows = 0;     // shadow maps 0..2 (mode 3)
        int instance = -1;   // -1 none, else an instance code
        int blend = 0;       // the first layer's blend mode
    };
    std::vector<tInput> inputs;
    const auto& msWords = kTableMsWords;
    const auto& matWords = kTableMaterialWords;
    tInput base;
    // Several of these loops pass through the base's own value, so the same input occurs more than
    // once. Equal keys share one object, which is why the count of distinct keys printed at the
    // end can be lower than the number of inputs.
    for (int v = 0; v < 3; ++v) { tInput i = base; i.version = v; inputs.push_back(i); }
    for (int s = 0; s < 5; ++s) { tInput i = base; i.streams = s; inputs.push_back(i); }
    for (int b = 1; b <= 4; ++b) { tInput i = base; i.bones = b; inputs.push_back(i); }
    // Uses the mesh that also has colours and tangents, so that words asking for lighting or
    // per-pixel work find the streams they need.
    for (uint32_t w : msWords) { tInput i = base; i.ms = w; i.streams = 3; inputs.push_back(i); }
    for (uint32_t w : matWords) { tInput i = base; i.matFlags = w; inputs.push_back(i); }
    for (int f = 0; f < 2; ++f) { tInput i = base; i.fog = f; inputs.push_back(i); }
    for (int s = 0; s < 3; ++s) { tInput i = base; i.shadows = s; inputs.push_back(i); }
    for (int c = 0; c < 6; ++c) { tInput i = base; i.instance = c; i.matFlags = kMShaderMat_ColourMod; inputs.push_back(i); }
    for (int m = 0; m < 8; ++m) { tInput i = base; i.blend = m; inputs.push_back(i); }
    // Pairs of the axes that give registers: streams, MSInterface words,
    // shadow maps, instance codes and versions.
    for (int v = 0; v < 3; ++v)
        for (int s = 0; s < 5; ++s)
            for (uint32_t w : msWords)
                for (int sh = 0; sh < 3; ++sh) {
                    tInput i = base;
                    i.version = v;
                    i.streams = s;
                    i.ms = w;
                    i.shadows = sh;
                    inputs.push_back(i);
                }
    // Instance codes need registers of their own next to those the streams take. Five stream sets,
    // six codes and two bone counts (0 and 2) add 60 inputs.
    for (int s = 0; s < 5; ++s)
        for (int c = 0; c < 6; ++c)
            for (int b = 0; b < 2; ++b) {
                tInput i = base;
                i.streams = s;
                i.instance = c;
                i.bones = b * 2;
                i.matFlags = kMShaderMat_ColourMod;
                inputs.push_back(i);
            }

    static const char* const kVs[] = {"vs_1_1", "vs_2_0", "vs_3_0"};
    static const char* const kPs[] = {"ps_1_1", "ps_2_0", "ps_3_0"};
    int compiled = 0, passes = 0;
    std::vector<std::string> failures;
    for (const tInput& in : inputs) {
        tMShaderMesh mesh = MakeTableMesh(in.streams, in.bones, in.instance);
        // The material's count of 3 goes with the mesh that has three uv sets; the other meshes
        // use 1.
        tMShaderMaterialEffect mat = MakeMaterial(in.streams == 4 ? 3 : 1);
        mat.materialFlags = in.matFlags;
        mat.picking = in.instance == MSINSTANCE_PICKID;
        mat.layers[0].mode = in.blend;
        gen->SetFog(in.fog);
        gen->SetShadowMapCount(in.shadows);
        gen->SetShadowMode(3);
        // A new file for each input, so there is just one technique and no other to fall back on:
        // a failure belongs to the input being tried. It has to live until the release at the end
        // of the loop, because the instance points to it.
        tMShaderEffectFile one;
        one.name = "MSTest.sha";
        one.text = kGenEffect;
        one.techniques.push_back(MakeTechnique(in.ms, kVs[in.version], kPs[in.version]));
        tMShaderEffectInstance inst;
        inst.file = &one;
        tMShaderFixUpList* fixUps = nullptr;
        int n = 0;
        tMShaderObject** s = gen->GenerateShaders(&mesh, &mat, &inst, &fixUps, &n);
        ++passes;
        // A null result and a pass missing either stage both count as failures. Every input asks
        // for both profiles, so a success adds exactly two stages.
        if (s && s[0]->HasVertexCode() && s[0]->HasPixelCode()) {
            compiled += 2;
        } else {
            char line[160];
            std::snprintf(line, sizeof line, "version %d streams %d bones %d ms %x mat %x fog %d shadows %d inst %d",
                          in.version, in.streams, in.bones, in.ms, in.matFlags, in.fog, in.shadows, in.instance);
            failures.push_back(std::string(line) + ": " + gen->LastErrors());
        }
        tMShader::ReleaseShaders(s, fixUps, n);
    }
    // Released objects stay in the cache, so the live count after the loop is the number of
    // different keys met.
    std::printf("shader generator table: %d inputs, %d stages compiled, %d distinct keys\n", passes, compiled,
                gen->LiveObjects());
    // `failures[0]` is evaluated only when the check fails, that is when the list has an entry,
    // because the message after a passing expectation is not run.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed; first: " << failures[0];
    EXPECT_EQ(compiled, 2 * passes);
}

}  // namespace

namespace {

// A compiler made again after another was destroyed reads the shader
// include files afresh, so texts an earlier user left in the include table
// never reach its shaders; a file that is missing leaves its entry alone.
TEST(ShaderGenRestart, ANewCompilerTakesTheIncludeFilesFoundNow)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart. A folder left by an earlier process
    // with the same id is removed before use.
    const fs::path dir = fs::temp_directory_path() / ("wf_msrestart_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "MShader");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the compiler looks for it. MSConstants.h is left out on purpose, as the missing file of the
    // test.
    std::ofstream(dir / "MShader" / "MSCore.h") << "// core from the files";
    PXFile_SetupFileSystems();
    // Without this `GetCompiler` below could hand back a compiler that already exists and would
    // read no files.
    tMShader::Destroy();
    tIncludeManager& inc = MSInclude_Get();
    for (const char* name : {"MSCore.h", "MSConstants.h"}) {
        // `Register` also picks the entry that `Empty` and `Append` work on, so it has to come
        // first for each name.
        inc.Register(name);
        inc.Empty();
        inc.Append("// left by an earlier user");
    }
    {
        // The file system covers the folder only within this block, and the compiler is both made
        // and destroyed while it is there.
        tPCNativeFileSystem files(dir.c_str());
        tMShader::GetCompiler();
        tMShader::Destroy();
    }
    EXPECT_STREQ(inc.Lookup("MSCore.h"), "// core from the files");
    EXPECT_STREQ(inc.Lookup("MSConstants.h"), "// left by an earlier user");
    // The include table is shared by the whole process, so the usual test texts go back in before
    // another test compiles against it.
    InstallGenIncludes();
    fs::remove_all(dir);
}

}  // namespace
