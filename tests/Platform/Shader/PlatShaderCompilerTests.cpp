/*
 * Checks the path from effect text to compiled shader, constant table and GLSL. Most tests compile
 * a small text, look constants up by name, then translate the code and search the GLSL or have it
 * checked and reflected. Register numbers tie the stages of this path together: the table reports
 * them, the setters write to them, and the GLSL block places register r at byte 16 * r. The shader
 * cache and the fail hook are shared by the whole process, so tests that count cache entries clear
 * it first and the hook is removed after use.
 */
#include "Platform/Shader/PlatEffectBlank.h"
#include "Platform/Shader/PlatShaderCompiler.h"
#include "Platform/Shader/ShaderTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cstring>
#include <map>

namespace {

// The status from CompileShader is dropped; callers look at the result's shader pointer and its
// errors text. The name given here is the one that error messages carry.
plat::ShaderCompileResult Compile(const std::string& text, const char* entry, const char* profile,
                                  plat::ShaderIncludeOpener include = {}, const char* name = "pass.sha")
{
    plat::ShaderCompileRequest req;
    req.text = text;
    req.sourceName = name;
    req.entryPoint = entry;
    req.profile = profile;
    req.include = std::move(include);
    plat::ShaderCompileResult r;
    plat::CompileShader(req, &r);
    return r;
}

// A failed translation marks the test as failed but does not stop it, so the caller goes on with
// whatever text was produced.
std::string Glsl(const plat::CompiledShader& s, plat::GlslOptions o = {})
{
    std::string glsl, error;
    EXPECT_TRUE(plat::TranslateToGlsl(s.Data(), s.Bytes(), o, &glsl, &error)) << error;
    return glsl;
}

// The "vs" and "ps" entries of one text at shader model 3, translated.
struct tStagePair {
    // Tests unpack this struct with a four-name structured binding, so adding, removing or
    // reordering data members breaks them.
    plat::ShaderCompileResult v, p;
    std::string vg, pg;
    // Both compiles get the same text; a text that needs different code per stage tests
    // WF_VERTEX_SHADER. The GLSL strings stay empty unless both stages compiled, which is why
    // tests assert Compiled() first.
    explicit tStagePair(const std::string& text) : v(Compile(text, "vs", "vs_3_0")), p(Compile(text, "ps", "ps_3_0"))
    {
        if (v.shader && p.shader) {
            vg = Glsl(*v.shader);
            pg = Glsl(*p.shader);
        }
    }
    bool Compiled() const { return v.shader && p.shader; }
};

// Stands in for the device and keeps the last value written to each register. The number of map
// entries is thus the number of distinct registers touched.
struct Registers : plat::ConstantSink {
    std::map<uint32_t, std::array<float, 4>> regs;
    // Data holds n registers of four floats, so register start + i is read from data + i * 4 and
    // takes 16 bytes. The stage is ignored, so a test uses separate sinks when register numbers of
    // two stages could collide.
    bool SetFloatRegisters(plat::ShaderStage, uint32_t start, const float* data, uint32_t n) override
    {
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(regs[start + i].data(), data + i * 4, 16);
        return true;
    }
};

class GamePass : public ::testing::Test {
protected:
    // Compiled once for all tests of the fixture. The results are static because each test runs on
    // a fixture object of its own.
    static void SetUpTestSuite()
    {
        vs = Compile(wftest::kEffectText, "VSMain", "vs_3_0");
        ps = Compile(wftest::kEffectText, "PSMain", "ps_3_0");
    }
    static plat::ShaderCompileResult vs, ps;
};
plat::ShaderCompileResult GamePass::vs;
plat::ShaderCompileResult GamePass::ps;

TEST_F(GamePass, ConstantTableReportsRegistersAndShapes)
{
    ASSERT_TRUE(vs.shader) << vs.errors;
    ASSERT_TRUE(ps.shader) << ps.errors;
    struct Row {
        const char* name;
        plat::RegisterSet set;
        uint32_t index, count;
        plat::ParameterClass cls;
        plat::ParameterType type;
        uint32_t rows, columns, elements;
    };
    using S = plat::RegisterSet;
    using C = plat::ParameterClass;
    using T = plat::ParameterType;
    // A matrix packed by columns takes one register a column, so the 4x4 at c4 fills c4 to c7. An
    // array takes its registers in one run: fBlend[7] at c12 covers c12 to c18.
    const Row vsRows[] = {
        {"vMS_Tint", S::Float4, 0, 1, C::Vector, T::Float, 1, 4, 1},
        {"mMSWorldViewProj", S::Float4, 4, 4, C::MatrixColumns, T::Float, 4, 4, 1},
        {"fMS_Scale", S::Float4, 8, 1, C::Scalar, T::Float, 1, 1, 1},
        {"fBlend", S::Float4, 12, 7, C::Vector, T::Float, 1, 4, 7},
    };
    // A 4x3 matrix has three columns and so takes three registers, c1 to c3. Samplers are numbered
    // in a set of their own, so sampler 1 and float register 1 do not clash.
    const Row psRows[] = {
        {"mMSColour", S::Float4, 1, 3, C::MatrixColumns, T::Float, 4, 3, 1},
        {"vMS_FogColour", S::Float4, 5, 1, C::Vector, T::Float, 1, 4, 1},
        {"sDiffuse", S::Sampler, 0, 1, C::Object, T::Sampler2D, 1, 1, 1},
        {"sEnv", S::Sampler, 1, 1, C::Object, T::SamplerCube, 1, 1, 1},
    };
    // Rows are found by name, so their order is free, while the count catches constants that the
    // list lacks. A failed ASSERT leaves only this lambda, and the test goes on to the next table.
    auto check = [](const plat::ConstantTable& t, const Row* rows, size_t n) {
        EXPECT_EQ(t.ConstantCount(), n);
        for (size_t i = 0; i < n; ++i) {
            const Row& r = rows[i];
            plat::ConstantHandle h = t.GetConstantByName(r.name);
            ASSERT_NE(h, nullptr) << r.name;
            plat::ConstantDesc d;
            ASSERT_TRUE(t.GetConstantDesc(h, &d));
            EXPECT_EQ(d.registerSet, r.set) << r.name;
            EXPECT_EQ(d.registerIndex, r.index) << r.name;
            EXPECT_EQ(d.registerCount, r.count) << r.name;
            EXPECT_EQ(d.parameterClass, r.cls) << r.name;
            EXPECT_EQ(d.type, r.type) << r.name;
            EXPECT_EQ(d.rows, r.rows) << r.name;
            EXPECT_EQ(d.columns, r.columns) << r.name;
            EXPECT_EQ(d.elements, r.elements) << r.name;
            // For a constant that is not a sampler the index is 0, which is also a valid sampler
            // number; the register set has to tell them apart.
            EXPECT_EQ(t.GetSamplerIndex(h), r.set == S::Sampler ? r.index : 0u) << r.name;
        }
    };
    check(vs.shader->constants, vsRows, std::size(vsRows));
    check(ps.shader->constants, psRows, std::size(psRows));
    EXPECT_EQ(vs.shader->constants.GetConstantByName("sDiffuse"), nullptr);  // pixel-stage only
    EXPECT_EQ(vs.shader->constants.GetConstantByName("nothing"), nullptr);
}

TEST_F(GamePass, GlslFollowsTheDeviceContract)
{
    ASSERT_TRUE(vs.shader && ps.shader);
    const std::string v = Glsl(*vs.shader);
    const std::string p = Glsl(*ps.shader);
    // Offsets are register numbers times 16 bytes: c4 gives 64, c8 gives 128 and c12 gives 192.
    // The output locations here must equal the input locations of the pixel stage below, since
    // that is how the two are joined.
    const char* vsNeeds[] = {
        "#version 450 core\n",
        "layout(binding = 0, std140) uniform WFVertexConstants",
        "layout(row_major, offset = 64) mat4 mMSWorldViewProj;",
        "layout(offset = 128) float fMS_Scale;",
        "layout(offset = 192) vec4 fBlend[7];",
        "layout(location = 0) in vec4 In_vPos;",
        "layout(location = 4) in vec4 In_vColor;",
        "layout(location = 8) in vec2 In_vTexCoord0;",
        "layout(location = 2) out vec4 _entryPointOutput_vTexCoord0;",
        "layout(location = 0) out vec4 _entryPointOutput_vColor;",
        "gl_Position = ",
    };
    for (const char* s : vsNeeds)
        EXPECT_NE(v.find(s), std::string::npos) << s << "\n" << v;
    // The same rule holds in the pixel block: c1 gives 16 and c5 gives 80. Sampler sN is bound at
    // unit N in this stage.
    const char* psNeeds[] = {
        "#version 450 core\n",
        "layout(binding = 1, std140) uniform WFPixelConstants",
        "layout(row_major, offset = 16) mat4x3 mMSColour;",
        "layout(offset = 80) vec4 vMS_FogColour;",
        "layout(binding = 0) uniform sampler2D sDiffuse;",
        "layout(binding = 1) uniform samplerCube sEnv;",
        "layout(location = 2) in vec4 In_vTexCoord0;",
        "layout(location = 0) in vec4 In_vColor;",
        "layout(location = 0) out vec4 wf_FragColor;",
    };
    for (const char* s : psNeeds)
        EXPECT_NE(p.find(s), std::string::npos) << s << "\n" << p;
    // With default options the pixel shader carries no fixed-function block.
    EXPECT_EQ(p.find("WFFixed"), std::string::npos);
    // CheckGlsl returns its complaint as text, so an empty string means that both stages were
    // accepted.
    EXPECT_EQ(wftest::CheckGlsl(v, p), "");

    // GL's own view of the linked program: offsets and bindings.
    std::vector<wftest::GlslUniform> u;
    std::string log;
    ASSERT_TRUE(wftest::ReflectGlsl(v, p, &u, &log)) << log;
    std::map<std::string, std::pair<int, int>> by;
    // Plain uniforms are looked up by their offset, samplers and whole blocks by their binding, so
    // both are kept for each name.
    for (const auto& x : u)
        by[x.name] = {x.offset, x.binding};
    EXPECT_EQ(by["WFVertexConstants.mMSWorldViewProj"].first, 64);
    EXPECT_EQ(by["WFVertexConstants.fBlend"].first, 192);
    EXPECT_EQ(by["WFPixelConstants.vMS_FogColour"].first, 80);
    EXPECT_EQ(by["block:WFVertexConstants"].second, 0);
    EXPECT_EQ(by["block:WFPixelConstants"].second, 1);
    EXPECT_EQ(by["sEnv"].second, 1);
}

TEST_F(GamePass, FixedFunctionTailCompilesForEveryOptionSet)
{
    ASSERT_TRUE(vs.shader && ps.shader);
    const std::string v = Glsl(*vs.shader);
    // Bit 0 is the alpha test and bit 1 is fog: 1, 2 and 3 give alpha only, fog only and both. The
    // set with neither is left to the default options in the test above.
    for (int bits = 1; bits < 4; ++bits) {
        plat::GlslOptions o;
        o.alphaTest = bits & 1;
        o.fog = bits & 2;
        const std::string p = Glsl(*ps.shader, o);
        EXPECT_NE(p.find("layout(binding = 2, std140) uniform WFFixed"), std::string::npos);
        // The closing braces are part of the match, so a discard followed by more statements in
        // its function would not count. The spacing matters too: a change in how the tail is laid
        // out has to be repeated here.
        EXPECT_EQ(p.find("discard;\n    }\n}") != std::string::npos, o.alphaTest) << p;
        EXPECT_EQ(p.find("1.0 / gl_FragCoord.w") != std::string::npos, o.fog);
        EXPECT_EQ(wftest::CheckGlsl(v, p), "") << p;
    }
}

// D3D9 row-vector convention: mul(v, M) with M set from the engine's
// row-major matrix. The table writes registers; the GLSL (row_major mat4,
// "M * v") reads register r as row r of its matrix, so output r is
// dot(register r, v). That must equal (v * M)[r].
TEST_F(GamePass, MatrixPackingMatchesMulOfRowVector)
{
    ASSERT_TRUE(vs.shader);
    const plat::ConstantTable& t = vs.shader->constants;
    float m[16];
    // The values are not symmetric, so a transposed matrix can't pass: m[1] is -2 while m[4] is
    // 13.
    for (int i = 0; i < 16; ++i)
        m[i] = float(i * i % 17) - 3.0f;
    Registers regs;
    ASSERT_TRUE(t.SetMatrix(&regs, t.GetConstantByName("mMSWorldViewProj"), m));
    ASSERT_EQ(regs.regs.size(), 4u);
    const float v[4] = {1.5f, -2.0f, 0.25f, 1.0f};
    for (int r = 0; r < 4; ++r) {
        // The matrix starts at c4. For r = 0 the register holds column 0, which is -3, 13, 10, 5,
        // and its product with v is -4.5 - 26 + 2.5 + 5 = -23.
        const auto& reg = regs.regs.at(4 + r);
        float glsl = 0, d3d = 0;
        for (int k = 0; k < 4; ++k) {
            glsl += reg[k] * v[k];
            d3d += v[k] * m[k * 4 + r];
        }
        EXPECT_FLOAT_EQ(glsl, d3d) << r;
    }
    // Column-major packing: register 4 + c holds column c.
    EXPECT_EQ(regs.regs.at(5)[2], m[2 * 4 + 1]);

    // A float4x3 in the pixel stage: 3 registers, one column each.
    Registers p;
    // The source is still a full 4x4 of 16 floats; its fourth column has no register and is not
    // written.
    ASSERT_TRUE(ps.shader->constants.SetMatrix(&p, ps.shader->constants.GetConstantByName("mMSColour"), m));
    ASSERT_EQ(p.regs.size(), 3u);
    EXPECT_EQ(p.regs.at(1)[3], m[3 * 4 + 0]);
    EXPECT_EQ(p.regs.at(3)[0], m[0 * 4 + 2]);

    Registers s;
    ASSERT_TRUE(t.SetFloat(&s, t.GetConstantByName("fMS_Scale"), 2.5f));
    EXPECT_EQ(s.regs.at(8)[0], 2.5f);
    const float blend[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two of the seven elements are written. The array starts at c12, so the second vector lands
    // in c13 and its last component is 8.
    ASSERT_TRUE(t.SetVectorArray(&s, t.GetConstantByName("fBlend"), blend, 2));
    EXPECT_EQ(s.regs.at(13)[3], 8.0f);
    // A vector constant refuses a matrix, and the caller learns of it only from the return value.
    EXPECT_FALSE(t.SetMatrix(&s, t.GetConstantByName("vMS_Tint"), m));
}

// Constants without a register take whole registers, lowest free first,
// and out-of-order registers still give an increasing GLSL block.
TEST(ShaderCompiler, ConstantRegisterAllocation)
{
    // Fixed registers are taken first: early has c0, m has c1 to c4 and late has c20. The first
    // free one is then c5, and a, f, g, n and b follow in order of declaration up to c9, with each
    // scalar using a whole register.
    const std::string text = R"(
float4 a;
float f;
float g;
float4x4 m : register(c1);
int n;
bool b;
float4 late : register(c20);
float4 early : register(c0);
float4 main(float4 p : POSITION) : POSITION
{
    float4 r = mul(p, m) * a * f * g * late + early;
    if (n > 2 && b) r.x += 1;
    return r;
}
)";
    auto r = Compile(text, "main", "vs_2_0");
    ASSERT_TRUE(r.shader) << r.errors;
    const auto& t = r.shader->constants;
    const std::pair<const char*, uint32_t> regs[] = {{"early", 0}, {"m", 1}, {"a", 5}, {"f", 6}, {"g", 7},
                                                     {"n", 8},     {"b", 9}, {"late", 20}};
    for (const auto& [name, reg] : regs) {
        auto h = t.GetConstantByName(name);
        ASSERT_NE(h, nullptr) << name;
        EXPECT_EQ(h->registerIndex, reg) << name;
    }
    EXPECT_EQ(t.GetConstantByName("n")->type, plat::ParameterType::Int);
    EXPECT_EQ(t.GetConstantByName("b")->type, plat::ParameterType::Bool);
    const std::string v = Glsl(*r.shader);
    // An empty second argument checks the vertex stage alone.
    EXPECT_EQ(wftest::CheckGlsl(v, ""), "") << v;
    std::vector<wftest::GlslUniform> u;
    std::string log;
    ASSERT_TRUE(wftest::ReflectGlsl(v, "", &u, &log)) << log;
    // Without this flag the offset check would pass unseen if the reflection did not list the
    // constant.
    bool sawLate = false;
    for (const auto& x : u) {
        if (x.name == "WFVertexConstants.late") {
            // Register 20 times 16 bytes. The gap after c9 must be kept in the block although
            // nothing lies in it.
            EXPECT_EQ(x.offset, 320);
            sawLate = true;
        }
    }
    EXPECT_TRUE(sawLate);
    Registers s;
    ASSERT_TRUE(t.SetInt(&s, t.GetConstantByName("n"), -7));
    int32_t bits;
    // The integer's bits are stored as they are, not converted to the float -7.0, so they are
    // copied back out and compared as an int.
    std::memcpy(&bits, &s.regs.at(8)[0], 4);
    EXPECT_EQ(bits, -7);
}

// An array of 4x3 matrices takes three registers (columns) per element: the
// table, the next constant's register and the GLSL block all agree.
TEST(ShaderCompiler, MatrixArraysTakeTheirColumnRegisters)
{
    const std::string text = R"(
float4x3 palette[10];
float4 after;
float4 main(float4 p : POSITION, float4 i : BLENDINDICES) : POSITION
{
    return float4(mul(p, palette[(int)i.x]), 1) + after;
}
)";
    auto r = Compile(text, "main", "vs_2_0");
    ASSERT_TRUE(r.shader) << r.errors;
    const auto& t = r.shader->constants;
    const plat::ConstantDesc* palette = t.GetConstantByName("palette");
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->registerIndex, 0u);
    // Ten elements of three columns each, so the next free register is c30.
    EXPECT_EQ(palette->registerCount, 30u);
    EXPECT_EQ(palette->elements, 10u);
    ASSERT_NE(t.GetConstantByName("after"), nullptr);
    EXPECT_EQ(t.GetConstantByName("after")->registerIndex, 30u);

    const std::string v = Glsl(*r.shader);
    std::vector<wftest::GlslUniform> u;
    std::string log;
    ASSERT_TRUE(wftest::ReflectGlsl(v, "", &u, &log)) << log;
    std::map<std::string, int> offsets;
    for (const auto& x : u)
        offsets[x.name] = x.offset;
    EXPECT_EQ(offsets["WFVertexConstants.palette[0]"], 0) << v;
    EXPECT_EQ(offsets["WFVertexConstants.after"], 30 * 16) << v;

    // Element 9 lands in registers 27-29, one column each.
    float m[10 * 16] = {};
    // Each value tells where it came from: element 9 holds 900 to 915. Elements are 16 floats
    // apart in the source even though the shader's matrices have only three columns.
    for (int e = 0; e < 10; ++e)
        for (int k = 0; k < 16; ++k)
            m[e * 16 + k] = float(e * 100 + k);
    Registers regs;
    ASSERT_TRUE(t.SetMatrixArray(&regs, palette, m, 10));
    EXPECT_EQ(regs.regs.size(), 30u);
    // Element 9 starts at register 9 * 3 = 27. Its first value is 900, and the last one checked,
    // row 3 of column 2, is 914.
    EXPECT_EQ(regs.regs.at(27)[0], m[9 * 16 + 0 * 4 + 0]);
    EXPECT_EQ(regs.regs.at(29)[3], m[9 * 16 + 3 * 4 + 2]);
}

TEST(ShaderCompiler, RejectsConstantsOutsideTheRegisterFile)
{
    // The first asks for c224 when ps_3_0 ends at c223, and the second needs 300 registers where
    // vs_3_0 has 256. The third fits the file but overlaps: y fills c1 to c4 and x sits on c3.
    const char* cases[][2] = {
        {"float4 x : register(c224); float4 main() : COLOR0 { return x; }", "ps_3_0"},
        {"float4 x[300]; float4 main(float4 p : POSITION) : POSITION { return x[p.x]; }", "vs_3_0"},
        {"float4 x : register(c3); float4x4 y : register(c1); float4 main() : COLOR0 { return x + y[0]; }", "ps_2_0"},
    };
    for (const auto& c : cases) {
        auto r = Compile(c[0], "main", c[1]);
        EXPECT_FALSE(r.shader) << c[0];
        EXPECT_NE(r.errors.find("pass.sha(1): error: constant"), std::string::npos) << r.errors;
    }
}

TEST(ShaderCompiler, VaryingLocationsFollowSemanticsNotOrder)
{
    // The pixel struct lists the varyings in another order and leaves out the position. Locations
    // handed out by counting members would join the wrong values.
    const std::string text = R"(
struct V { float4 pos : POSITION; float fog : FOG; float4 t3 : TEXCOORD3; float4 c1 : COLOR1; };
#ifdef WF_VERTEX_SHADER
V vs(float3 p : POSITIONT, float3 n : NORMAL, float4 w : BLENDWEIGHT, float4 t : TANGENT, float2 uv : TEXCOORD7)
{ V o; o.pos = float4(p + n, 1) + w + t; o.fog = uv.x; o.t3 = w; o.c1 = t; return o; }
#else
struct P { float4 c1 : COLOR1; float4 t3 : TEXCOORD3; float fog : FOG; };
float4 ps(P i) : COLOR0 { return i.c1 * i.t3 * i.fog; }
#endif
)";
    const tStagePair stages(text);
    ASSERT_TRUE(stages.Compiled()) << stages.v.errors << stages.p.errors;
    const auto& [v, p, vg, pg] = stages;
    // The first five are inputs: POSITIONT 0, NORMAL 3, BLENDWEIGHT 1, TANGENT 6 and TEXCOORD7 8 +
    // 7 = 15. The outputs use the other table: FOG 10, TEXCOORD3 2 + 3 = 5 and COLOR1 1.
    for (const char* s : {"layout(location = 0) in vec3", "layout(location = 3) in vec3", "layout(location = 1) in vec4",
                          "layout(location = 6) in vec4", "layout(location = 15) in vec2",
                          "layout(location = 10) out float", "layout(location = 5) out vec4",
                          "layout(location = 1) out vec4"})
        EXPECT_NE(vg.find(s), std::string::npos) << s << "\n" << vg;
    for (const char* s : {"layout(location = 10) in float", "layout(location = 5) in vec4", "layout(location = 1) in vec4"})
        EXPECT_NE(pg.find(s), std::string::npos) << s << "\n" << pg;
    EXPECT_EQ(wftest::CheckGlsl(vg, pg), "");

    // The same varyings as the device reads them for a built-in other stage.
    std::vector<plat::ShaderVarying> vv, pv;
    std::string error;
    ASSERT_TRUE(plat::ShaderVaryings(v.shader->Data(), v.shader->Bytes(), &vv, &error)) << error;
    ASSERT_TRUE(plat::ShaderVaryings(p.shader->Data(), p.shader->Bytes(), &pv, &error)) << error;
    // Each pair is a location and its component count. The comparison is exact, so both stages
    // must list them by rising location, with fog as a single float and the position left out.
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{1, 4}, {5, 4}, {10, 1}};
    for (const auto* list : {&vv, &pv}) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const plat::ShaderVarying& x : *list)
            got.emplace_back(x.location, x.components);
        EXPECT_EQ(got, expected);
    }
}

// An array varying takes one semantic index an element, as on D3D: two
// light vectors at TEXCOORD3 are TEXCOORD3 and TEXCOORD4.
TEST(ShaderCompiler, AnArrayVaryingTakesASemanticIndexAnElement)
{
    const std::string text = R"(
struct V { float4 pos : POSITION; float4 t1 : TEXCOORD1; float4 l[2] : TEXCOORD3; };
#ifdef WF_VERTEX_SHADER
V vs(float4 p : POSITION) { V o; o.pos = p; o.t1 = p; o.l[0] = p.xxxx; o.l[1] = p.yyyy; return o; }
#else
float4 ps(V i) : COLOR0 { return i.t1 + i.l[0] + i.l[1]; }
#endif
)";
    const tStagePair stages(text);
    ASSERT_TRUE(stages.Compiled()) << stages.v.errors << stages.p.errors;
    const auto& [v, p, vg, pg] = stages;
    // TEXCOORD1 goes to 2 + 1 = 3, and the two array elements go to 5 and 6.
    for (const char* s : {"layout(location = 3) out vec4", "layout(location = 5) out vec4", "layout(location = 6) out vec4"})
        EXPECT_NE(vg.find(s), std::string::npos) << s << "\n" << vg;
    for (const char* s : {"layout(location = 5) in vec4", "layout(location = 6) in vec4"})
        EXPECT_NE(pg.find(s), std::string::npos) << s << "\n" << pg;
    EXPECT_EQ(wftest::CheckGlsl(vg, pg), "");
    std::vector<plat::ShaderVarying> vv;
    std::string error;
    ASSERT_TRUE(plat::ShaderVaryings(v.shader->Data(), v.shader->Bytes(), &vv, &error)) << error;
    std::vector<uint32_t> locations;
    for (const plat::ShaderVarying& x : vv)
        locations.push_back(x.location);
    // The array is reported as two separate varyings, so a stage built to match needs no knowledge
    // of arrays.
    EXPECT_EQ(locations, (std::vector<uint32_t>{3, 5, 6}));
}

// Vertex sampler sN is bound at unit 17 + N, where the device puts
// D3DVERTEXTEXTURESAMPLER0 + N; the table keeps reporting register N.
TEST(ShaderCompiler, VertexSamplersTakeTheVertexTextureUnits)
{
    const char* text = R"(
sampler2D sHeight : register(s2);
float4 main(float4 p : POSITION, float2 uv : TEXCOORD0) : POSITION
{ return p + tex2Dlod(sHeight, float4(uv, 0, 0)); }
)";
    auto v = Compile(text, "main", "vs_3_0");
    ASSERT_TRUE(v.shader) << v.errors;
    EXPECT_EQ(v.shader->constants.GetSamplerIndex(v.shader->constants.GetConstantByName("sHeight")), 2u);
    const std::string g = Glsl(*v.shader);
    // Register 2 becomes unit 17 + 2 = 19 in the GLSL only; the constant table above still says 2.
    EXPECT_NE(g.find("binding = 19"), std::string::npos) << g;
    EXPECT_EQ(wftest::CheckGlsl(g, ""), "");

    // A fifth vertex sampler still compiles, and the refusal comes from the translation. A caller
    // must therefore check both steps.
    auto beyond = Compile(std::string(text).replace(std::string(text).find("s2"), 2, "s4"), "main", "vs_3_0");
    ASSERT_TRUE(beyond.shader) << beyond.errors;
    std::string glsl, error;
    EXPECT_FALSE(plat::TranslateToGlsl(beyond.shader->Data(), beyond.shader->Bytes(), {}, &glsl, &error));
    EXPECT_NE(error.find("s4"), std::string::npos) << error;
}

TEST(ShaderCompiler, SemanticLocationTables)
{
    // A missing index counts as 0 and letter case does not matter. Texture coordinates take 8 + n
    // up to 15, and a semantic without a location gives -1.
    const std::pair<const char*, int> vin[] = {{"POSITION", 0}, {"POSITIONT", 0}, {"SV_Position", 0},
                                               {"BLENDWEIGHT0", 1}, {"BLENDINDICES", 2}, {"NORMAL0", 3},
                                               {"COLOR", 4}, {"color1", 5}, {"TANGENT0", 6}, {"BINORMAL0", 7},
                                               {"TEXCOORD0", 8}, {"TEXCOORD7", 15}, {"TEXCOORD8", -1},
                                               {"COLOR2", -1}, {"PSIZE", -1}, {"", -1}};
    for (const auto& [s, l] : vin)
        EXPECT_EQ(plat::VertexInputLocation(s), l) << s;
    // Texture coordinates are split around fog: 0 to 7 take 2 + n and 8 to 15 take 4 + n, so
    // TEXCOORD7 is 9 but TEXCOORD8 is 12.
    const std::pair<const char*, int> vary[] = {{"COLOR0", 0}, {"COLOR1", 1}, {"TEXCOORD0", 2}, {"TEXCOORD7", 9},
                                                {"FOG", 10}, {"texcoord", 2}, {"TEXCOORD8", 12}, {"TEXCOORD15", 19},
                                                {"TEXCOORD16", -1}, {"NORMAL", -1}};
    for (const auto& [s, l] : vary)
        EXPECT_EQ(plat::VaryingLocation(s), l) << s;
}

TEST(ShaderCompiler, EffectSyntaxIsBlankedKeepingLines)
{
    // Holds the awkward cases: a semicolon inside a quoted annotation must not end the
    // declaration, a keyword inside a comment is not a keyword, and texture_scale only begins with
    // one.
    const std::string in =
        "texture t < string n = \"a;b\"; >;\n"
        "sampler2D s : register(s1) = sampler_state\n{\n  Texture = <t>;\n};\n"
        "// technique in a comment stays\n"
        "float4 texture_scale;\n"
        "technique T < int x = 1; >\n{\n  pass P { VertexShader = compile vs_3_0 main(); }\n}\n"
        "#define X 1\n";
    const std::string out = plat::BlankEffectSyntax(in);
    // Removed syntax is overwritten and not cut out. Equal length and an equal number of newlines
    // keep the line numbers in compiler errors true to the source.
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(in.begin(), in.end(), '\n'));
    EXPECT_EQ(out.find("texture t"), std::string::npos);
    // Only the state block goes; the register binding before it has to survive, as the constant
    // table depends on it.
    EXPECT_NE(out.find("sampler2D s : register(s1) "), std::string::npos);
    EXPECT_EQ(out.find("sampler_state"), std::string::npos);
    EXPECT_EQ(out.find("Texture ="), std::string::npos);
    EXPECT_NE(out.find("// technique in a comment stays"), std::string::npos);
    EXPECT_NE(out.find("float4 texture_scale;"), std::string::npos);
    EXPECT_EQ(out.find("pass"), std::string::npos);
    EXPECT_NE(out.find("#define X 1"), std::string::npos);
}

TEST(ShaderCompiler, ErrorsNameFileAndLineIncludingIncludes)
{
    const std::string header = "texture tHeader;\nsampler s = sampler_state { Texture = <tHeader>; };\n"
                               "float4 helper() { return undefinedThing; }\n";
    // Returning false tells the compiler that the include could not be found.
    auto opener = [&](plat::IncludeType, const std::string& name, const std::string&, std::string* content) {
        if (name != "MSUser.h")
            return false;
        *content = header;
        return true;
    };
    const std::string main = "#include \"MSUser.h\"\n\ntechnique T { pass P { } }\nfloat4 main() : COLOR0 { return 1; }\n";
    // The main text never calls helper, yet the fault in the header fails the compile and is
    // reported under the header's name and line.
    auto r = Compile(main, "main", "ps_2_0", opener, "Textured.sha");
    EXPECT_FALSE(r.shader);
    EXPECT_NE(r.errors.find("MSUser.h(3): error: 'undefinedThing'"), std::string::npos) << r.errors;

    auto r2 = Compile("\n\nfloat4 main() : COLOR0\n{\n  return nope;\n}\n", "main", "ps_2_0", {}, "Broken.sha");
    EXPECT_NE(r2.errors.find("Broken.sha(5): error:"), std::string::npos) << r2.errors;

    // A failed include is reported at the directive that asked for it.
    auto r3 = Compile("#include \"Missing.h\"\n", "main", "ps_2_0", opener, "X.sha");
    EXPECT_FALSE(r3.shader);
    EXPECT_NE(r3.errors.find("X.sha(1): error:"), std::string::npos) << r3.errors;

    auto r4 = Compile("float4 main() : COLOR0 { return 1; }", "main", "ps_4_0");
    EXPECT_NE(r4.errors.find("unknown profile"), std::string::npos);
}

TEST(ShaderCompiler, CacheKeysOnTextEntryProfileDefinesAndIncludes)
{
    // Earlier tests may have filled the cache, and the exact counts at the end need it to start
    // from zero.
    plat::ClearShaderCache();
    std::string header = "float4 k : register(c2);\n";
    // The header is captured by reference, so changing the string later changes what the next
    // compile includes while the request itself stays the same.
    auto opener = [&](plat::IncludeType, const std::string&, const std::string&, std::string* content) {
        *content = header;
        return true;
    };
    const std::string text = "#include \"k.h\"\nfloat4 main() : COLOR0 { return k * SCALE; }\n";
    plat::ShaderCompileRequest req;
    req.text = text;
    req.profile = "ps_2_0";
    req.include = opener;
    req.defines = {{"SCALE", "2"}};
    plat::ShaderCompileResult a, b, c, d;
    ASSERT_TRUE(plat::CompileShader(req, &a)) << a.errors;
    ASSERT_TRUE(plat::CompileShader(req, &b));
    EXPECT_FALSE(a.fromCache);
    EXPECT_TRUE(b.fromCache);
    // A hit hands back the very same shader object, not an equal copy.
    EXPECT_EQ(a.shader, b.shader);
    req.defines = {{"SCALE", "3"}};
    ASSERT_TRUE(plat::CompileShader(req, &c));
    EXPECT_FALSE(c.fromCache);
    header = "float4 k : register(c3);\n";  // an include changed: recompiled
    ASSERT_TRUE(plat::CompileShader(req, &d));
    EXPECT_FALSE(d.fromCache);
    EXPECT_EQ(d.shader->constants.GetConstantByName("k")->registerIndex, 3u);
    const auto stats = plat::GetShaderCacheStats();
    // Only b was a hit; a, c and d were compiled. There are two entries for three misses because d
    // has the same request as c and differs only in the included text, so it takes the place of c.
    EXPECT_EQ(stats.hits, 1u);
    EXPECT_EQ(stats.misses, 3u);
    EXPECT_EQ(stats.entries, 2u);
}

TEST(ShaderCompiler, FailHookFailsOnDemand)
{
    // The return value decides the failure, not the text: the message is set for both compiles,
    // but only the pixel one fails.
    plat::SetShaderCompileFailHook([](const plat::ShaderCompileRequest& r, std::string* error) {
        *error = "forced";
        return r.profile == "ps_3_0";
    });
    auto failed = Compile(wftest::kEffectText, "PSMain", "ps_3_0");
    auto passed = Compile(wftest::kEffectText, "VSMain", "vs_3_0");
    // Removed before the checks, since the hook is global and would fail later pixel compiles.
    plat::SetShaderCompileFailHook(nullptr);
    EXPECT_FALSE(failed.shader);
    EXPECT_EQ(failed.errors, "pass.sha(0): error: forced\n");
    EXPECT_TRUE(passed.shader);
}

// The loading thread and the render thread compile at the same time.
TEST(ShaderCompiler, ConcurrentCompilesShareTheCache)
{
    plat::ClearShaderCache();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                // Threads 0 and 2 start with the pixel entry and thread 1 with the vertex entry,
                // and each then alternates. Both entries are therefore wanted by several threads.
                auto r = Compile(wftest::kEffectText, (i + t) % 2 ? "VSMain" : "PSMain", (i + t) % 2 ? "vs_3_0" : "ps_3_0");
                ok += r.shader != nullptr;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ok.load(), 12);
    const auto stats = plat::GetShaderCacheStats();
    EXPECT_EQ(stats.entries, 2u);
    // How many are hits depends on timing, as two threads may miss on the same entry before either
    // has stored it. Only the sum, 3 threads times 4 compiles, is fixed.
    EXPECT_EQ(stats.hits + stats.misses, 12u);
}

TEST(ShaderCode, BlobHeaderIsChecked)
{
    const uint32_t spirv[2] = {0x07230203, 0};
    // The blob is three header words followed by the payload, five words or 20 bytes here. Word 2
    // holds the payload's length in words.
    std::vector<uint32_t> blob = plat::MakeShaderCode(plat::ShaderStage::Pixel, spirv, 2);
    plat::ShaderStage st{};
    const uint32_t* words = nullptr;
    size_t n = 0;
    ASSERT_TRUE(plat::ParseShaderCode(blob.data(), blob.size() * 4, &st, &words, &n));
    EXPECT_EQ(st, plat::ShaderStage::Pixel);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(words[0], 0x07230203u);
    EXPECT_EQ(plat::ShaderCodeSize(blob.data()), 20u);
    // 16 bytes hold only four of the five words, so the stored length runs past the end.
    EXPECT_FALSE(plat::ParseShaderCode(blob.data(), 16, &st, &words, &n));  // truncated
    // The largest length catches a careless sum: 3 + 0xFFFFFFFF wraps to 2 in 32 bits and would
    // seem to fit.
    blob[2] = 0xFFFFFFFFu;
    EXPECT_FALSE(plat::ParseShaderCode(blob.data(), blob.size() * 4, &st, &words, &n));
    // The length is put back first, so that the next refusal can come only from word 1.
    blob[2] = 2;
    blob[1] = 7;
    EXPECT_FALSE(plat::ParseShaderCode(blob.data(), blob.size() * 4, &st, &words, &n));
    // Without the expected first word the size is reported as 0, and the translation turns the
    // blob down as well.
    blob[0] = 0;
    EXPECT_EQ(plat::ShaderCodeSize(blob.data()), 0u);
    std::string glsl, error;
    EXPECT_FALSE(plat::TranslateToGlsl(blob.data(), blob.size() * 4, {}, &glsl, &error));
}

}  // namespace
