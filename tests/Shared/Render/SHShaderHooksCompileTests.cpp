// The game's shader hooks through the generator and the compiler: for each
// branch of the feature word a key is generated from the project's effect
// files and shared code (data/MShader, with the game's "MSGame.h"), and
// both stages must compile.
#include "Shared/Render/SHShaderHooks.h"

#include "MSInclude.h"
#include "MSInterface.h"
#include "MSShaderGen.h"
#include "Platform/Shader/PlatShaderCompiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kShaderFolder = std::string(WF_TEST_SOURCE_DIR) + "/data/MShader";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct tBranch {
    const char* what;
    const char* effectFile;
    uint32_t msInterface;
    const char* vs;
    const char* ps;
    const char* model;
    const char* group;
    const char* material;
    bool skinned, tangent, colourMod;
    uint32_t features;
};

class HookCompile : public ::testing::Test {
protected:
    void SetUp() override
    {
        tMShader::Destroy();
        plat::ClearShaderCache();
        gen = tMShader::GetCompiler();
        tIncludeManager& inc = MSInclude_Get();
        for (const char* name : {"MSCore.h", "MSConstants.h", "MSGame.h", "MSUser.h", "MSBlendSurface.h"}) {
            texts.push_back(ReadFile(kShaderFolder + "/" + name));
            ASSERT_FALSE(texts.back().empty()) << name;
            inc.Register(name);
            inc.Empty();
            inc.Append(texts.back().c_str());
        }
        gen->SetShadowMapCount(2);
        gen->SetShadowMode(3);
        gen->SetFog(true);
        SH_EnableShaderHooks(0);
    }
    void TearDown() override
    {
        SH_EnableShaderHooks(1);
        tMShader::Destroy();
    }

    tMShader* gen = nullptr;
    std::vector<std::string> texts;
};

tMShaderMesh MakeMesh(const tBranch& b)
{
    tMShaderMesh mesh;
    mesh.streams = {{MSSTREAM_POSXYZ, 0}, {MSSTREAM_NORMXYZ, 0}, {MSSTREAM_RGBA, 0}, {MSSTREAM_UV, 0}};
    if (b.tangent)
        mesh.streams.push_back({MSSTREAM_TANXYZFLIP, 0});
    mesh.skinned = b.skinned;
    mesh.maxWeights = b.skinned ? 2 : 0;
    mesh.ownTexCoords = 1;
    mesh.ownColours = 1;
    mesh.instanceCodes = {MSINSTANCE_END};
    mesh.hasModel = true;
    mesh.modelName = b.model;
    mesh.groupNames = {b.group};
    return mesh;
}

tMShaderMaterialEffect MakeMaterial(const tBranch& b)
{
    tMShaderMaterialEffect m;
    const tMShaderStream streams[] = {{MSSTREAM_POSXYZ, 0}, {MSSTREAM_NORMXYZ, 0}, {MSSTREAM_RGBA, 0},
                                      {MSSTREAM_UV, 0},     {MSSTREAM_TANXYZFLIP, 0}, {MSSTREAM_END, 0}};
    for (size_t i = 0; i < std::size(streams); ++i)
        m.streams[i] = streams[i];
    if (b.colourMod)
        m.materialFlags |= kMShaderMat_ColourMod;
    m.materialName = b.material;
    m.effectName = "mstextured";
    return m;
}

TEST_F(HookCompile, EveryFeatureBranchCompilesBothStages)
{
    const uint32_t lit = kMSInterface_AUTOUV | kMSInterface_AUTORGB;
    const uint32_t ppl = lit | kMSInterface_PPL;
    const tBranch branches[] = {
        {"atmosphere and soft shadows", "MSTextured.sha", lit, "vs_2_0", "ps_2_0", "rock", "course", "stone", false,
         false, false, 0x32},
        {"colour modulation", "MSTextured.sha", lit, "vs_2_0", "ps_2_0", "rock", "course", "stone", false, false, true,
         0x32},
        {"alpha clip", "MSTextured.sha", lit, "vs_2_0", "ps_2_0", "trees", "course", "treeline_a", false, false, false,
         0x72},
        {"bunker detail", "MSTextured.sha", lit, "vs_2_0", "ps_2_0", "sandedge01", "course", "sand", false, false,
         false, 0x432},
        {"water edge", "MSTextured.sha", lit, "vs_2_0", "ps_2_0", "wateredge01", "course", "bank", false, false, false,
         0x832},
        {"new water", "MSTextured.sha", lit, "vs_2_0", "ps_2_0", "pond", "course", "water_new", false, false, false,
         0x200},
        {"luminance alone", "MSTextured.sha", lit, "vs_2_0", "ps_2_0", "lake", "course", "water", false, false, false,
         0x30},
        {"per-pixel atmosphere", "MSTextured.sha", ppl, "vs_3_0", "ps_3_0", "body", "ig_golfer", "cloth", true, false,
         false, 0x73},
        {"skinned character", "MSTexturedBump.sha", ppl, "vs_3_0", "ps_3_0", "golfer", "chars", "skin", true, true,
         false, 0x51},
        {"crowd member", "MSTextured.sha", lit, "vs_2_0", "ps_2_0", "fan", "crowd", "shirt", true, false, false, 0xA3},
        {"crowd shadow", "MSTextured.sha", kMSInterface_AUTOUV | kMSInterface_NOLIGHTING, "vs_2_0", "ps_2_0", "fan",
         "crowd", "shadowbuffer", true, false, false, 0x100},
    };
    for (const tBranch& b : branches) {
        SCOPED_TRACE(b.what);
        tMShaderEffectFile file;
        file.name = b.effectFile;
        file.text = ReadFile(kShaderFolder + "/" + b.effectFile);
        ASSERT_FALSE(file.text.empty());
        tMShaderTechnique technique;
        technique.name = "T";
        technique.msInterface = b.msInterface;
        technique.texCoord = (b.msInterface & kMSInterface_PPL) ? 1 : 0;
        technique.passes.push_back({b.vs, "VSMain", b.ps, "PSMain", {}});
        file.techniques.push_back(technique);
        tMShaderMesh mesh = MakeMesh(b);
        tMShaderMaterialEffect material = MakeMaterial(b);
        tMShaderEffectInstance instance;
        instance.file = &file;
        tMShaderFixUpList* fixUps = nullptr;
        int count = 0;
        tMShaderObject** shaders = gen->GenerateShaders(&mesh, &material, &instance, &fixUps, &count);
        ASSERT_NE(shaders, nullptr);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(shaders[0]->Key().hookFeatures, b.features) << std::hex;
        EXPECT_TRUE(shaders[0]->HasVertexCode()) << gen->LastErrors();
        EXPECT_TRUE(shaders[0]->HasPixelCode()) << gen->LastErrors();
        tMShader::ReleaseShaders(shaders, fixUps, count);
    }
}

}  // namespace
