// The shader generator over a table of inputs, through the project's own
// shared shader code and effect files (data/MShader): every value of every
// input axis and every pair of the axes that give output registers, times
// every technique and pass of every ".sha", both stages compiled. Prints how
// many stages compiled; any pass left without code it should have fails.

#include "MSShaderGenTable.h"

#include "MSInclude.h"
#include "MSShaderGen.h"
#include "PXLib/PX3D/MSShaderGenFixture.h"
#include "Platform/Shader/PlatShaderCompiler.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace wftest;

const std::string kShaderFolder = std::string(WF_TEST_SOURCE_DIR) + "/data/MShader";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The shared texts of data/MShader in the include manager, replacing the
// texts other tests installed under the same names.
void InstallProjectIncludes()
{
    tIncludeManager& inc = MSInclude_Get();
    for (const char* name : {"MSCore.h", "MSConstants.h", "MSGame.h", "MSUser.h", "MSBlendSurface.h"}) {
        const std::string text = ReadFile(kShaderFolder + "/" + name);
        ASSERT_FALSE(text.empty()) << name;
        inc.Register(name);
        ASSERT_NE(inc.Lookup(name), nullptr) << name;
        inc.Empty();
        inc.Append(text.c_str());
    }
}

// One generator input. A version of -1 keeps the effect file's profiles; an
// MSInterface word is added to the technique's own.
struct tInput {
    int version = -1;  // 0: 1.1, 1: 2.0, 2: 3.0
    int streams = 3;   // the mesh's streams (MakeTableMesh)
    int bones = 0;     // bones per vertex, 0 rigid
    int ms = 0;        // an index of kMsWords
    uint32_t matFlags = 0;
    bool fog = true;
    int shadows = 2;    // shadow maps (mode 3)
    int instance = -1;  // an instance code
    int blend = 0;      // the first layer's blend mode
};

const auto& kMsWords = kTableMsWords;
const auto& kMatWords = kTableMaterialWords;

// An axis: its number of values, how many of them (the first) differ in the
// output registers they give (0: none), and how one value sets an input.
struct tAxis {
    const char* name;
    int count;
    int registerValues;
    void (*set)(tInput*, int);
};
const tAxis kAxes[] = {
    {"version", 4, 4, [](tInput* i, int v) { i->version = v - 1; }},
    {"streams", 5, 5, [](tInput* i, int v) { i->streams = v; }},
    {"bones", 5, 0, [](tInput* i, int v) { i->bones = v; }},
    {"ms", int(std::size(kMsWords)), int(std::size(kMsWords)), [](tInput* i, int v) { i->ms = v; }},
    {"material", int(std::size(kMatWords)), int(std::size(kMatWords)),
     [](tInput* i, int v) { i->matFlags = kMatWords[v]; }},
    {"fog", 2, 0, [](tInput* i, int v) { i->fog = v != 0; }},
    {"shadows", 3, 3, [](tInput* i, int v) { i->shadows = v; }},
    {"instance", 7, 7, [](tInput* i, int v) { i->instance = v - 1; }},
    // Only blending by value (colour modulation) gives a register; the other
    // modes change the blend macros alone. Value 1 is mode 4 (and 4 mode 1)
    // so that the first two values are the ones paired.
    {"blend", 8, 2, [](tInput* i, int v) { i->blend = v == 1 ? 4 : v == 4 ? 1 : v; }},
};

// Under the sanitizers the generator's own code is what they watch, and the
// single values reach all of it; the pairs only add compiles.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPairs = false;
#else
constexpr bool kPairs = true;
#endif

std::vector<tInput> TableInputs()
{
    std::vector<tInput> inputs;
    for (const tAxis& a : kAxes)
        for (int v = 0; v < a.count; ++v) {
            tInput i;
            a.set(&i, v);
            inputs.push_back(i);
        }
    if (!kPairs)
        return inputs;
    constexpr int kAxisCount = int(std::size(kAxes));
    for (int a = 0; a < kAxisCount; ++a)
        for (int b = a + 1; b < kAxisCount; ++b) {
            for (int va = 0; va < kAxes[a].registerValues; ++va)
                for (int vb = 0; vb < kAxes[b].registerValues; ++vb) {
                    tInput i;
                    kAxes[a].set(&i, va);
                    kAxes[b].set(&i, vb);
                    inputs.push_back(i);
                }
        }
    return inputs;
}

std::string Describe(const tInput& in)
{
    char line[160];
    std::snprintf(line, sizeof line,
                  "version %d streams %d bones %d ms %d material %x fog %d shadows %d instance %d blend %d", in.version,
                  in.streams, in.bones, in.ms, in.matFlags, in.fog, in.shadows, in.instance, in.blend);
    return line;
}

// The generator's view of a parsed technique, with the input's overrides.
tMShaderTechnique ToTechnique(const tShaTechnique& t, const tInput& in)
{
    static const char* const kVs[] = {"vs_1_1", "vs_2_0", "vs_3_0"};
    static const char* const kPs[] = {"ps_1_1", "ps_2_0", "ps_3_0"};
    tMShaderTechnique g;
    g.name = t.name;
    static const std::pair<const char*, uint32_t> kWords[] = {
        {"PPL", kMSInterface_PPL},         {"PSIZE", kMSInterface_PSIZE}, {"NOLIGHTING", kMSInterface_NOLIGHTING},
        {"NOFOG", kMSInterface_NOFOG},     {"AUTORGB", kMSInterface_AUTORGB}, {"AUTOUV", kMSInterface_AUTOUV}};
    for (const auto& [word, bit] : kWords)
        if (t.msInterface & ShaInterfaceBit(word))
            g.msInterface |= bit;
    g.msInterface |= kMsWords[in.ms];
    g.colour = t.colour;
    g.texCoord = t.texCoord;
    g.normalMapTexC = t.normalMapTexC;
    for (const tShaPass& p : t.passes) {
        tMShaderPass gp;
        gp.vsProfile = p.vsProfile;
        gp.vsEntry = p.vsEntry;
        gp.psProfile = p.psProfile;
        gp.psEntry = p.psEntry;
        if (in.version >= 0) {
            if (!gp.vsProfile.empty())
                gp.vsProfile = kVs[in.version];
            if (!gp.psProfile.empty())
                gp.psProfile = kPs[in.version];
        }
        g.passes.push_back(gp);
    }
    return g;
}

class ShaderGenTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        tMShader::Destroy();
        plat::ClearShaderCache();
        gen = tMShader::GetCompiler();
        InstallProjectIncludes();
        gen->SetShadowMode(3);
        files = LoadShaFiles(kShaderFolder);
    }
    void TearDown() override
    {
        tMShader::Destroy();
        InstallGenIncludes();
    }

    tMShader* gen = nullptr;
    std::vector<tShaFile> files;
};

// Generates one technique's passes and checks each got the code it should.
struct tTally {
    uint64_t generations = 0, stages = 0, fixedFunction = 0;
    std::vector<std::string> failures;

    void Generate(tMShader* gen, const tMShaderEffectFile& view, tMShaderMesh* mesh, tMShaderMaterialEffect* mat,
                  const std::string& what)
    {
        tMShaderEffectInstance inst;
        inst.file = &view;
        tMShaderFixUpList* fixUps = nullptr;
        int n = 0;
        tMShaderObject** s = gen->GenerateShaders(mesh, mat, &inst, &fixUps, &n);
        ++generations;
        const tMShaderTechnique& t = view.techniques[0];
        if (!s || n != int(t.passes.size())) {
            failures.push_back(what + ": no shaders");
            return;
        }
        for (int p = 0; p < n; ++p) {
            if (s[p]->Key().fixedFunction) {
                ++fixedFunction;
                continue;
            }
            const bool wantPixel = !t.passes[size_t(p)].psProfile.empty();
            stages += uint64_t(s[p]->HasVertexCode()) + uint64_t(s[p]->HasPixelCode());
            if (!s[p]->HasVertexCode() || (wantPixel && !s[p]->HasPixelCode()))
                failures.push_back(what + " pass " + std::to_string(p) + "\n" + gen->LastErrors());
        }
        tMShader::ReleaseShaders(s, fixUps, n);
    }
};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

TEST_F(ShaderGenTable, EveryInputTimesEveryProjectPassCompiles)
{
    ASSERT_GE(files.size(), 10u);
    const std::vector<tInput> inputs = TableInputs();
    int techniques = 0, passes = 0;
    for (const tShaFile& f : files) {
        EXPECT_FALSE(f.techniques.empty()) << f.name;
        techniques += int(f.techniques.size());
        for (const tShaTechnique& t : f.techniques) {
            passes += int(t.passes.size());
            for (const tShaPass& p : t.passes)
                EXPECT_FALSE(p.vsProfile.empty() && p.psProfile.empty()) << f.name << " " << t.name;
        }
    }
    std::vector<tDemoEffect> demo;
    std::string error;
    ASSERT_TRUE(LoadDemoEffects(std::string(WF_TEST_BINARY_DIR) + "/data",
                                ReadFile(std::string(WF_TEST_SOURCE_DIR) + "/data/Orvane/Materials.txt"), &demo, &error))
        << error;
    ASSERT_FALSE(demo.empty());

    const auto start = std::chrono::steady_clock::now();
    tTally tally;
    constexpr size_t kMsOverrides = std::size(kMsWords);
    int demoKeys = 0;
    for (const tShaFile& f : files) {
        for (const tShaTechnique& t : f.techniques) {
            // One view of the technique per override of version and
            // MSInterface word, kept for the whole table so that equal keys
            // meet again.
            std::vector<tMShaderEffectFile> views(4 * kMsOverrides);
            auto viewFor = [&](const tInput& in) -> const tMShaderEffectFile& {
                tMShaderEffectFile& view = views[size_t(in.version + 1) * kMsOverrides + size_t(in.ms)];
                if (view.techniques.empty()) {
                    view.name = f.name;
                    view.text = f.text;
                    view.techniques.push_back(ToTechnique(t, in));
                }
                return view;
            };
            for (const tInput& in : inputs) {
                tMShaderMesh mesh = MakeTableMesh(in.streams, in.bones, in.instance);
                mesh.flags |= kMShaderMesh_RequestShadows;
                tMShaderMaterialEffect mat = MakeMaterial(in.streams == 4 ? 3 : 2);
                mat.materialFlags = in.matFlags;
                mat.picking = in.instance == MSINSTANCE_PICKID;
                mat.layers[0] = {in.blend, 0.5f};
                gen->SetFog(in.fog);
                gen->SetShadowMapCount(in.shadows);
                tally.Generate(gen, viewFor(in), &mesh, &mat, f.name + " " + t.name + ": " + Describe(in));
            }
            // The demo materials that use this file, on a mesh of the streams
            // each reads, rigid and skinned; then all of them again, which
            // finds every key cached and compiles nothing.
            for (int round = 0; round < 2; ++round) {
                const uint64_t compilesBefore = gen->Compiles();
                const int liveBefore = gen->LiveObjects();
                tTally again;
                for (const tDemoEffect& d : demo) {
                    if (Lower(f.name) != Lower(d.shader) + ".sha")
                        continue;
                    tMShaderMaterialEffect mat;
                    mat.materialFlags = d.flags;
                    mat.materialFlags2 = d.flags2;
                    tMShaderMesh mesh;
                    for (int i = 0; i < 8; ++i)
                        mat.layers[i] = {d.layers[i].mode, d.layers[i].value};
                    for (int i = 0; i < 16; ++i) {
                        mat.streams[i] = {d.streams[i].kind, d.streams[i].id};
                        if (d.streams[i].kind == MSSTREAM_END)
                            break;
                        mesh.streams.push_back(mat.streams[i]);
                    }
                    gen->SetFog(true);
                    gen->SetShadowMapCount(2);
                    for (int bones : {0, 2}) {
                        mesh.skinned = bones > 0;
                        mesh.maxWeights = uint32_t(bones);
                        (round == 0 ? tally : again)
                            .Generate(gen, viewFor(tInput()), &mesh, &mat,
                                      f.name + " " + t.name + ": demo material " + d.material);
                        demoKeys += round == 0;
                    }
                }
                if (round == 1) {
                    EXPECT_EQ(gen->Compiles(), compilesBefore) << f.name << " " << t.name;
                    EXPECT_EQ(gen->LiveObjects(), liveBefore) << f.name << " " << t.name;
                    EXPECT_TRUE(again.failures.empty()) << f.name << " " << t.name;
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const plat::ShaderCacheStats cache = plat::GetShaderCacheStats();
    std::printf("shader generator table: %zu effect files, %d techniques, %d passes, %zu inputs and %d demo-material "
                "generations: %llu generations, %llu stages compiled, %llu fixed-function passes, %d distinct keys, "
                "%llu compiles (compiler cache %llu hits, %llu misses), %.1f s\n",
                files.size(), techniques, passes, inputs.size(), demoKeys, (unsigned long long)tally.generations,
                (unsigned long long)tally.stages, (unsigned long long)tally.fixedFunction, gen->LiveObjects(),
                (unsigned long long)gen->Compiles(), (unsigned long long)cache.hits,
                (unsigned long long)cache.misses, seconds);
    EXPECT_GT(demoKeys, 0);
    EXPECT_GT(tally.stages, 0u);
    EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " passes failed; first:\n"
                                        << (tally.failures.empty() ? std::string() : tally.failures[0]);
    // Each distinct message once, with how many passes gave it.
    std::map<std::string, std::pair<int, std::string>> byMessage;
    for (const std::string& f : tally.failures) {
        const size_t line = f.find('\n');
        const std::string message = line == std::string::npos ? f : f.substr(line + 1, f.find('\n', line + 1) - line - 1);
        auto& entry = byMessage[message];
        if (entry.first++ == 0)
            entry.second = f.substr(0, line);
    }
    for (const auto& [message, entry] : byMessage)
        ADD_FAILURE() << entry.first << " x " << message << "\n  first: " << entry.second;
}

}  // namespace
