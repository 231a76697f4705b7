// Every technique and pass of every effect file of the project compiles, both
// stages, under generated-style headers for a spread of keys.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MSInclude.h"
#include "PCMaterial_EffectFile.h"
#include "Platform/Shader/PlatShaderCompiler.h"

namespace {

// Reads the file in binary mode, so line endings reach the parser and the compiler as they are on
// disk. A file that can't be opened gives an empty string rather than an error, so callers have to
// check for that themselves.
std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One set of choices that varies per draw rather than per technique. It stays an aggregate, so the
// test can list keys as {fog, shadows, instancedPicking}; reordering the fields would silently
// change what those lists mean.
struct Key {
    bool fog = true;
    bool shadows = true;
    bool instancedPicking = false;
};

// A header in the generator's form for a technique, a pass and a key: the
// test's own small writer, enough to drive the shared code through its
// branches.
std::string Prelude(const tPCMaterial_Technique& t, const tPCMaterial_Pass& p, const Key& key)
{
    // An empty pixel profile means the pass has no pixel shader, which this writer treats as fixed
    // function.
    const bool fixed = !p.psProfile[0];
    // Character 3 of a profile is its major version: "ps_3_0" gives '3' and "ps_2_0" gives '2'.
    // The test for an empty profile comes first, so the digit is looked at only when there is one.
    const bool sm3 = p.psProfile[0] && p.psProfile[3] >= '3';
    const bool lighting = !(t.interfaceFlags & kMSInterface_NOLIGHTING);
    const bool ppl = lighting && (t.interfaceFlags & kMSInterface_PPL) && !fixed;
    // Per-pixel lighting already rules out an empty profile, so the digit can be read here. A
    // ps_1_4 pass has '1' and goes without normal mapping even if the technique names a normal map
    // coordinate.
    const bool bump = ppl && t.normalMapTexCoord && p.psProfile[3] >= '2';
    const bool fog = key.fog && !(t.interfaceFlags & kMSInterface_NOFOG);
    const bool shadows = key.shadows && lighting;
    const bool autoUV = t.interfaceFlags & kMSInterface_AUTOUV;
    const bool psize = t.interfaceFlags & kMSInterface_PSIZE;
    std::string o;
    // Formats one line into a fixed buffer and appends it. snprintf cuts anything beyond 255
    // characters, so a longer define would lose its end without an error.
    auto add = [&o](const char* fmt, auto... args) {
        char line[256];
        snprintf(line, sizeof line, fmt, args...);
        o += line;
    };
    if (sm3)
        o += "#define MS_SHADERMODEL3\n";
    if (fixed)
        o += "#define MS_FIXEDFUNCTION\n";
    if (key.instancedPicking)
        o += "#define MS_INSTANCED_PICKING\n";
    if (lighting) {
        add("#define MS_NUMLIGHTS %d\n", sm3 ? 2 : 1);
        o += ppl ? "#define MS_PERPIXELLIGHTING\n" : "#define MS_VERTEXLIGHTING\n";
        if (bump)
            o += "#define MS_NORMALMAPPING\n";
    }
    if (fog)
        o += "#define MS_FOG\n";

    // The next free colour and texture coordinate registers. They start above those the technique
    // reserves, and each feature below takes its registers by moving them on, so the order of
    // these blocks decides the numbering.
    int colour = int(t.colorRegister), tex = int(t.texCoordRegister);
    // Minus one means the feature has no register; the defines further down are written for values
    // of zero or more.
    int copyRgb = -1, lightColour = -1, autoReg = -1, normal = -1, world = -1, light = -1, tangent = -1, shadow0 = -1,
        shadow1 = -1, pickColour = -1;
    if (t.interfaceFlags & kMSInterface_AUTORGB)
        copyRgb = colour++;
    if (lighting && !ppl)
        lightColour = colour++;
    // This is a colour of the vertex input, read as In.vColor1 in MSTransform. It takes no output
    // register, so the colour counter stays where it is.
    if (key.instancedPicking)
        pickColour = 1;
    if (psize && tex == 0)
        tex = 1;  // texture coordinate 0 carries the sprite's corner
    if (autoUV)
        autoReg = tex++;
    // The light vectors take two registers whatever the light count. With texCoordRegister 1,
    // normal mapping and shadows but no automatic UV: normal 1, world 2, light 3 and 4, tangent 5,
    // shadows 6 and 7, and the counter ends at 8.
    if (ppl) {
        normal = tex++;
        world = tex++;
        light = tex;
        tex += 2;
    }
    if (bump)
        tangent = tex++;
    if (shadows) {
        shadow0 = tex++;
        shadow1 = tex++;
    }
    o += "struct VSOutput\n{\n\tfloat4\tvPosition\t\t: POSITION;\n";
    // Below shader model 3 the fog output is declared even with fog off; MSTransform then fills it
    // with 1.0.
    if (fog || !sm3)
        o += "\tfloat \tfFog\t\t\t: FOG;\n";
    for (int c = int(t.colorRegister); c < colour; ++c)
        add("\tfloat4\tvColor%d\t\t: COLOR%d;\n", c, c);
    if (psize)
        o += "\tfloat4\tvTexCoord0\t\t: TEXCOORD0;\n";
    // Every register below the count is an output, those the technique
    // reserves for itself too.
    for (int r = psize ? 1 : 0; r < tex; ++r) {
        // The array is declared once at its first register and the extra step passes over the
        // second, which its second element occupies when there are two lights. Without that step
        // the same register would be declared twice.
        if (r == light) {
            add("\tfloat4\tvTexCoord%d[MS_NUMLIGHTS]\t: TEXCOORD%d;\n", r, r);
            ++r;
        } else {
            add("\tfloat4\tvTexCoord%d\t\t: TEXCOORD%d;\n", r, r);
        }
    }
    if (psize)
        o += "\tfloat \tfPSize\t\t: PSIZE;\n";
    o += "};\n#define PSInput VSOutput\n";
    if (copyRgb >= 0)
        add("#define MS_COPYRGB vColor%d\n", copyRgb);
    if (lightColour >= 0)
        add("#define MS_LIGHTCOLOR vColor%d\n", lightColour);
    // One register serves two purposes: xy carries the coordinate the pixel shader reads, zw the
    // one behind MS_SETAUTOUV.
    if (autoReg >= 0) {
        o += "#define MS_INPUTUV0 In.vTexCoord0.xy\n";
        add("#define MS_AUTOUV0 vTexCoord%d.xy\n", autoReg);
        add("#define MS_SETAUTOUV vTexCoord%d.zw\n", autoReg);
    }
    if (world >= 0) {
        add("#define MS_WORLDPOS vTexCoord%d\n", world);
        add("#define MS_DEPTH vTexCoord%d.w\n", world);
    }
    if (normal >= 0)
        add("#define MS_NORMAL vTexCoord%d\n", normal);
    // The normal map follows the automatic coordinate when there is one, and otherwise samples
    // with the plain texture coordinate 0.
    if (tangent >= 0) {
        add("#define MS_TANGENT vTexCoord%d\n", tangent);
        o += autoReg >= 0 ? "#define MS_NORMALMAPTEXC MS_AUTOUV0\n" : "#define MS_NORMALMAPTEXC vTexCoord0.xy\n";
    }
    if (shadow0 >= 0) {
        add("#define MS_SHADOW0 vTexCoord%d\n", shadow0);
        add("#define MS_SHADOW1 vTexCoord%d\n", shadow1);
    }
    if (light >= 0)
        add("#define MS_LIGHT vTexCoord%d\n", light);

    o += "#define MSTransform(In, Out) ";
    if (!fog && !sm3)
        o += "Out.fFog = 1.0; ";
    if (psize)
        o += "Out.vTexCoord0 = 0.0; ";
    // The backslash before the newline continues the macro on the next line; without it the rest
    // of MSTransform would fall outside the define.
    if (pickColour >= 0)
        add("float4 vMS_VPickID = In.vColor%d; \\\n", pickColour);
    // The macro declares vMS_VNormal and vMS_VPosition as locals of the shader that uses it.
    // MSVertexLighting and MSGetVertexPosition name them, so an effect has to use MSTransform
    // earlier in the same scope. Unlit techniques get no normal, which is why their
    // MSVertexLighting is empty.
    if (bump)
        o += "float3 vMS_VNormal; float4 vMS_VPosition = MSTransformWithBumpFn(In, Out, vMS_VNormal)";
    else if (lighting)
        o += "float3 vMS_VNormal; float4 vMS_VPosition = MSTransformWithNormalFn(In, Out, vMS_VNormal)";
    else
        o += "float4 vMS_VPosition = MSTransformFn(In, Out)";
    // The separator leads here because the transform before it ends without a semicolon; the
    // effect supplies the last one.
    if (autoReg >= 0)
        o += "; MSAutoUV1Fn(In, Out)";
    o += "\n#define MSFog(In, Out) ";
    o += fog ? "MSFogFn(In, Out)\n" : "\n";
    o += "#define MSVertexLighting(In, Out, AddLights) ";
    o += lighting ? "MSVertexLightingFn(In, Out, vMS_VNormal, AddLights)\n" : "\n";
    o += "#define MSShadowTransform(In, Out) ";
    o += shadows ? "MSShadowTransform2Fn(In, Out)\n" : "\n";
    o += "#define MSProcessPixel(In) ";
    // Declares vMS_Normal and vMS_Params, which MSPixelLighting and MSGetNormal use later in the
    // same pixel shader.
    o += ppl ? "float4 vMS_Params; float3 vMS_Normal = MSProcessPixelFn(In, vMS_Params)\n" : "\n";
    o += "#define MSShadow(In) ";
    o += shadows ? "MSShadow2Fn(In)\n" : "1.0\n";
    o += "#define MSPixelLighting(In, Diffuse, AddLights, Shadow) ";
    o += ppl ? "MSPixelLightingFn(In, Diffuse, AddLights, Shadow, vMS_Normal, vMS_Params)\n"
             : "MSPixelLightingVertexFn(In, Diffuse, AddLights, Shadow)\n";
    // Each macro blends from vColor1 to vColor2 by its own weight: fBlend 0 gives vColor1, 1 gives
    // vColor2.
    for (int layer = 0; layer < 7; ++layer)
        add("#define MSBlend%d(vColor1, vColor2) (vColor2 - vColor1) * fBlend[%d] + vColor1\n", layer, layer);
    // The shared headers are included last, so the code in them sees the defines written above.
    o += "#define MSGetVertexPosition(In) vMS_VPosition\n#define MSGetVertexNormal(In) vMS_VNormal\n"
         "#define MSGetNormal(In) vMS_Normal\n#define MSGetSpecularMultiplier(In) vMS_Params.y\n"
         "#include \"MSCore.h\"\n#include \"MSUser.h\"\n\n";
    return o;
}

TEST(EffectFilesCompile, EveryTechniqueAndPassOfEveryProjectEffect)
{
    const std::filesystem::path dir = std::filesystem::path(WF_TEST_SOURCE_DIR) / "data" / "MShader";
    tIncludeManager& inc = MSInclude_Get();
    for (const char* shared : {"MSCore.h", "MSConstants.h", "MSGame.h", "MSUser.h", "MSBlendSurface.h"}) {
        static std::vector<std::string> keep;
        keep.push_back(ReadFile(dir / shared));
        ASSERT_FALSE(keep.back().empty()) << shared;
        // Empty and Append take no name and work on the entry that Register has just picked, so
        // Register has to come first.
        inc.Register(shared);
        inc.Empty();
        inc.Append(keep.back().c_str());
    }
    // Three keys: fog with shadows, everything off, and fog with instanced picking but no shadows.
    const Key keys[] = {{true, true, false}, {false, false, false}, {true, false, true}};
    int files = 0, compiled = 0, failed = 0;
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".sha")
            paths.push_back(e.path());
    // Directory order is unspecified; sorting keeps the order of failures the same from run to
    // run.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        const std::string text = ReadFile(path);
        const std::string name = path.filename().string();
        tPCMaterial_EffectFile* parsed = nullptr;
        MSMaterial_ParseEffectFile(name.c_str(), text.c_str(), uint32_t(text.size()), &parsed);
        std::unique_ptr<tPCMaterial_EffectFile> file(parsed);
        ++files;
        ASSERT_GT(file->TechniqueCount(), 0u) << name;
        for (uint32_t ti = 0; ti < file->TechniqueCount(); ++ti) {
            const tPCMaterial_Technique& t = *file->GetTechnique(ti);
            ASSERT_GT(t.passCount, 0u) << name << " " << t.name;
            for (uint32_t pi = 0; pi < t.passCount; ++pi) {
                const tPCMaterial_Pass& p = *t.GetPass(pi);
                ASSERT_TRUE(p.vsEntry[0]) << name << " " << t.name;
                for (const Key& key : keys) {
                    const std::string prelude = Prelude(t, p, key);
                    // MShader.h is replaced for each key before either stage compiles, so vertex
                    // and pixel shader see the same VSOutput.
                    inc.Register("MShader.h");
                    inc.Empty();
                    inc.Append(prelude.c_str());
                    for (int stage = 0; stage < 2; ++stage) {
                        const char* profile = stage ? p.psProfile : p.vsProfile;
                        // A pass without a pixel shader has just its vertex stage compiled.
                        if (!profile[0])
                            continue;
                        plat::ShaderCompileRequest req;
                        req.text = text;
                        req.sourceName = name;
                        req.entryPoint = stage ? p.psEntry : p.vsEntry;
                        req.profile = profile;
                        req.include = inc.Opener();
                        req.flags = plat::kCompileEnableBackwardsCompatibility;
                        plat::ShaderCompileResult r;
                        if (plat::CompileShader(req, &r)) {
                            ++compiled;
                        } else {
                            ++failed;
                            // A non-fatal failure, so the remaining shaders are still compiled and
                            // one run lists all the errors. The header is printed too, as it
                            // exists nowhere on disk.
                            ADD_FAILURE() << name << " " << t.name << " " << req.entryPoint << " " << profile << "\n"
                                          << r.errors << "\n--- MShader.h ---\n" << prelude;
                        }
                    }
                }
            }
        }
    }
    // Guards against a wrong or half-empty directory, where the loop would compile little or
    // nothing and still report no failures.
    EXPECT_GE(files, 11);
    printf("effect files: %d, shaders compiled: %d, failed: %d\n", files, compiled, failed);
    EXPECT_EQ(failed, 0);
}

}  // namespace
