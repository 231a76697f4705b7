/*
 * Runs GLSL text through glslang and turns the outcome into plain strings and a flat uniform list
 * that tests can compare. Both public functions make their own program and shader list and hand
 * them to Link, which parses each stage that has text and then links. CheckGlsl stops there, while
 * ReflectGlsl goes on to build reflection from the linked program. Parse and link failures append
 * glslang's info log to the caller's string. The effect text is separate data that nothing in
 * these functions reads.
 */
#include "Platform/Shader/ShaderTestUtil.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <memory>
#include <mutex>

namespace wftest {

// WF_VERTEX_SHADER and WF_PIXEL_SHADER choose which constants and entry point a stage sees, so the
// text needs one of them defined for each compile. The registers are spaced by size: the 4x4
// matrix at c4 fills c4 to c7, right up to the scale at c8, and fBlend[3] reads c12 + 3 = c15.
const char* const kEffectText = R"(// Textured, vertex-coloured pass.
texture tDiffuse < string ResourceName = "grass.tga"; >;
sampler2D sDiffuse : register(s0) = sampler_state
{
    Texture = <tDiffuse>;
    MinFilter = Linear; MagFilter = Linear;
};
textureCUBE tEnv;
samplerCUBE sEnv = sampler_state { Texture = (tEnv); };

#ifdef WF_VERTEX_SHADER
float4 vMS_Tint : register(c0);
float4x4 mMSWorldViewProj : register(c4);
float fMS_Scale : register(c8);
float4 fBlend[7] : register(c12);
#endif
#ifdef WF_PIXEL_SHADER
float4 vMS_FogColour : register(c5);
float4x3 mMSColour : register(c1);
#endif

struct VSInput
{
    float4 vPos : POSITION;
    float4 vColor : COLOR0;
    float2 vTexCoord0 : TEXCOORD0;
};
struct VSOutput
{
    float4 vPos : POSITION;
    float4 vTexCoord0 : TEXCOORD0;
    float4 vColor : COLOR0;
};
#define PSInput VSOutput

#ifdef WF_VERTEX_SHADER
VSOutput VSMain(VSInput In)
{
    VSOutput Out;
    Out.vPos = mul(In.vPos, mMSWorldViewProj);
    Out.vColor = In.vColor * vMS_Tint * fMS_Scale + fBlend[3];
    Out.vTexCoord0 = float4(In.vTexCoord0, 0, 1);
    return Out;
}
#endif

#ifdef WF_PIXEL_SHADER
float4 PSMain(PSInput In) : COLOR0
{
    float4 c = tex2D(sDiffuse, In.vTexCoord0.xy) * In.vColor;
    c.rgb = lerp(c.rgb, vMS_FogColour.rgb, 0.5) + mul(float4(1, 1, 1, 1), mMSColour);
    c.rgb += texCUBE(sEnv, c.xyz).rgb;
    clip(c.a - 0.03137);
    return c;
}
#endif

technique Textured < string MSInterface = "AUTOUV"; >
{
    pass P0
    {
        VertexShader = compile vs_3_0 VSMain();
        PixelShader = compile ps_3_0 PSMain();
        AlphaBlendEnable = false;
    }
}
)";

namespace {

// The once_flag makes glslang's process-wide setup run a single time, even when several threads
// get here together. It has to come before a TShader is used.
void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Returns null when parsing fails, with the info log appended to whatever log already holds.
std::unique_ptr<glslang::TShader> Parse(EShLanguage lang, const std::string& text, std::string* log)
{
    auto sh = std::make_unique<glslang::TShader>(lang);
    const char* s = text.c_str();
    // setStrings keeps the pointers and does not copy the characters, so s and text must both stay
    // alive until parse returns.
    sh->setStrings(&s, 1);
    sh->setEnvInput(glslang::EShSourceGlsl, lang, glslang::EShClientOpenGL, 450);
    sh->setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    sh->setEnvTarget(glslang::EShTargetNone, glslang::EShTargetSpv_1_0);
    if (!sh->parse(GetDefaultResources(), 450, ECoreProfile, false, false, EShMsgDefault)) {
        *log += sh->getInfoLog();
        return nullptr;
    }
    return sh;
}

// An empty stage text means that stage is left out, so a lone vertex or fragment shader can be
// linked.
bool Link(const std::string& vertex, const std::string& fragment, glslang::TProgram* program,
          std::vector<std::unique_ptr<glslang::TShader>>* keep, std::string* log)
{
    InitOnce();
    if (!vertex.empty()) {
        auto v = Parse(EShLangVertex, vertex, log);
        if (!v)
            return false;
        // The program holds only a raw pointer. Moving the owner into keep leaves the shader's
        // address unchanged and keeps it alive after Link returns, for reflection.
        program->addShader(v.get());
        keep->push_back(std::move(v));
    }
    if (!fragment.empty()) {
        auto f = Parse(EShLangFragment, fragment, log);
        if (!f)
            return false;
        program->addShader(f.get());
        keep->push_back(std::move(f));
    }
    if (!program->link(EShMsgDefault)) {
        *log += program->getInfoLog();
        return false;
    }
    return true;
}

}  // namespace

std::string CheckGlsl(const std::string& vertex, const std::string& fragment)
{
    glslang::TProgram program;
    std::vector<std::unique_ptr<glslang::TShader>> keep;
    std::string log;
    // An empty result means success to the caller, so a failure that left no log is returned as
    // "failed".
    if (!Link(vertex, fragment, &program, &keep, &log))
        return log.empty() ? "failed" : log;
    return "";
}

bool ReflectGlsl(const std::string& vertex, const std::string& fragment, std::vector<GlslUniform>* uniforms,
                 std::string* log)
{
    glslang::TProgram program;
    std::vector<std::unique_ptr<glslang::TShader>> keep;
    // Reflection needs a linked program, hence the order. The flag lists every member of a uniform
    // block, including those the shaders never read.
    if (!Link(vertex, fragment, &program, &keep, log) || !program.buildReflection(EShReflectionAllBlockVariables))
        return false;
    for (int i = 0; i < program.getNumUniformVariables(); ++i) {
        const glslang::TObjectReflection& u = program.getUniform(i);
        uniforms->push_back({u.name, u.offset, u.getBinding()});
    }
    for (int i = 0; i < program.getNumUniformBlocks(); ++i) {
        const glslang::TObjectReflection& b = program.getUniformBlock(i);
        // Blocks share the list with plain uniforms and are told apart by the "block:" prefix. For
        // them the offset field carries the block's size.
        uniforms->push_back({"block:" + b.name, b.size, b.getBinding()});
    }
    return true;
}

}  // namespace wftest
