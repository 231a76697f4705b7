#include "Platform/D3D9/D3D9GLShaders.h"

#include <string>

namespace plat::d3d::gl {

namespace {

#define WF_FIXED_BLOCKS                                                                                              \
    "layout(std140, binding = 2) uniform WFFixed { vec4 fogColor; vec4 fogParams; vec4 alphaParams; };\n"         \
    "layout(std140, binding = 3) uniform WFFixedFunction {\n"                                                      \
    "    mat4 worldViewProj; mat4 worldView; vec4 viewport; ivec4 flags;\n"                                        \
    "    ivec4 colorStage[2]; ivec4 alphaStage[2]; vec4 textureFactor;\n"                                          \
    "};\n"

const char* const kFixedVertexBody =
    "#version 450 core\n" WF_FIXED_BLOCKS
    "layout(location = 0) in vec4 inPosition;\n"
    "layout(location = 4) in vec4 inColor;\n"
    "layout(location = 8) in vec4 inTex0;\n"
    "layout(location = 9) in vec4 inTex1;\n"
    // Computed here; the varyings that carry them are declared by
    // FixedVertexShader for the pixel stage this one feeds.
    "vec4 vColor; vec4 vTex0; vec4 vTex1; float vFogDepth;\n"
    "void wf_write_varyings();\n"
    "void main() {\n"
    "    if (flags.x != 0) {\n"
    // Pre-transformed: pixel positions, centres on whole numbers as on the original device.
    "        float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
    "        vec2 ndc = vec2((inPosition.x + 0.5 - viewport.x) / viewport.z * 2.0 - 1.0,\n"
    "                        1.0 - (inPosition.y + 0.5 - viewport.y) / viewport.w * 2.0);\n"
    "        gl_Position = vec4(ndc * w, inPosition.z * w, w);\n"
    "        vFogDepth = inPosition.z;\n"
    "    } else {\n"
    "        gl_Position = worldViewProj * vec4(inPosition.xyz, 1.0);\n"
    "        vFogDepth = (worldView * vec4(inPosition.xyz, 1.0)).z;\n"
    "    }\n"
    "    vColor = flags.y != 0 ? inColor : vec4(1.0);\n"
    "    vTex0 = inTex0;\n"
    "    vTex1 = inTex1;\n"
    "    wf_write_varyings();\n"
    "}\n";

const char* const kFixedPixelBody =
    "#version 450 core\n" WF_FIXED_BLOCKS
    "layout(binding = 0) uniform sampler2D tex0;\n"
    "layout(binding = 1) uniform sampler2D tex1;\n"
    // Filled from the varyings the vertex stage writes (FixedPixelShader).
    "vec4 vColor = vec4(1.0); vec4 vTex0 = vec4(0.0, 0.0, 0.0, 1.0); vec4 vTex1 = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "float vFogDepth = 0.0;\n"
    "void wf_read_varyings();\n"
    "layout(location = 0) out vec4 outColor;\n"
    "vec4 Arg(int a, vec4 current, vec4 texel) {\n"
    "    int sel = a & 15;\n"
    "    vec4 r = sel == 0 ? vColor : sel == 1 ? current : sel == 2 ? texel : sel == 3 ? textureFactor : current;\n"
    "    if ((a & 16) != 0) r = vec4(1.0) - r;\n"
    "    if ((a & 32) != 0) r = r.aaaa;\n"
    "    return r;\n"
    "}\n"
    "vec4 Op(int op, vec4 a, vec4 b, vec4 current, vec4 texel) {\n"
    "    if (op == 2) return a;\n"
    "    if (op == 3) return b;\n"
    "    if (op == 4) return a * b;\n"
    "    if (op == 5) return 2.0 * a * b;\n"
    "    if (op == 6) return 4.0 * a * b;\n"
    "    if (op == 7) return a + b;\n"
    "    if (op == 8) return a + b - 0.5;\n"
    "    if (op == 9) return 2.0 * (a + b - 0.5);\n"
    "    if (op == 10) return a - b;\n"
    "    if (op == 11) return a + b - a * b;\n"
    "    if (op == 12) return mix(b, a, vColor.a);\n"
    "    if (op == 13) return mix(b, a, texel.a);\n"
    "    if (op == 14) return mix(b, a, textureFactor.a);\n"
    "    if (op == 16) return mix(b, a, current.a);\n"
    "    return a * b;\n"
    "}\n"
    "bool AlphaPasses(float a) {\n"
    "    int f = int(alphaParams.y);\n"
    "    float r = alphaParams.x;\n"
    "    a = floor(a * 255.0 + 0.5) / 255.0;\n"
    "    return f == 1 ? false : f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r :\n"
    "           f == 6 ? a != r : f == 7 ? a >= r : true;\n"
    "}\n"
    "void main() {\n"
    "    wf_read_varyings();\n"
    "    vec4 current = vColor;\n"
    "    vec4 sets[2] = vec4[2](vTex0, vTex1);\n"
    "    for (int s = 0; s < 2; ++s) {\n"
    "        if (colorStage[s].x == 1) break;\n"
    "        vec4 texel = vec4(1.0);\n"
    "        vec2 uv = sets[clamp(colorStage[s].w, 0, 1)].xy;\n"
    "        if (alphaStage[s].w != 0) texel = s == 0 ? texture(tex0, uv) : texture(tex1, uv);\n"
    "        vec4 c = Op(colorStage[s].x, Arg(colorStage[s].y, current, texel), Arg(colorStage[s].z, current, texel), current, texel);\n"
    "        float alpha = current.a;\n"
    "        if (alphaStage[s].x != 1)\n"
    "            alpha = Op(alphaStage[s].x, Arg(alphaStage[s].y, current, texel), Arg(alphaStage[s].z, current, texel), current, texel).a;\n"
    "        current = clamp(vec4(c.rgb, alpha), 0.0, 1.0);\n"
    "    }\n"
    "    if (!AlphaPasses(current.a)) discard;\n"
    "    int mode = int(fogParams.w);\n"
    "    if (mode != 0) {\n"
    // Behind a vertex shader the depth is the eye distance, as in translated pixel shaders.
    "        float d = flags.z != 0 ? 1.0 / gl_FragCoord.w : abs(vFogDepth);\n"
    "        float f = mode == 3 ? (fogParams.y - d) / max(fogParams.y - fogParams.x, 1e-6)\n"
    "                : mode == 1 ? exp(-fogParams.z * d) : exp(-(fogParams.z * d) * (fogParams.z * d));\n"
    "        current.rgb = mix(fogColor.rgb, current.rgb, clamp(f, 0.0, 1.0));\n"
    "    }\n"
    "    outColor = current;\n"
    "}\n";


const char* TypeOf(uint32_t components)
{
    return components == 1 ? "float" : components == 2 ? "vec2" : components == 3 ? "vec3" : "vec4";
}

// What the built-in stages compute for each contract location.
const char* SourceOf(uint32_t location)
{
    switch (location) {
    case 0: return "vColor";
    case 2: return "vTex0";
    case 3: return "vTex1";
    case 10: return "vec4(vFogDepth)";
    default: return "vec4(0.0, 0.0, 0.0, 1.0)";
    }
}

std::string Varying(const char* direction, const plat::ShaderVarying& v)
{
    return "layout(location = " + std::to_string(v.location) + ") " + direction + " " + TypeOf(v.components) + " wf_v" +
           std::to_string(v.location) + ";\n";
}

} // namespace

const std::vector<plat::ShaderVarying>& FixedVaryings()
{
    static const std::vector<plat::ShaderVarying> kVaryings{{0, 4}, {2, 4}, {3, 4}, {10, 1}};
    return kVaryings;
}

std::string FixedVertexShader(const std::vector<plat::ShaderVarying>& outputs)
{
    static const char* const kSwizzle[] = {"", ".x", ".xy", ".xyz", ""};
    std::string decl, body;
    for (const plat::ShaderVarying& v : outputs) {
        decl += Varying("out", v);
        body += "    wf_v" + std::to_string(v.location) + " = " + SourceOf(v.location) + kSwizzle[v.components > 4 ? 4 : v.components] + ";\n";
    }
    return std::string(kFixedVertexBody) + decl + "void wf_write_varyings() {\n" + body + "}\n";
}

std::string FixedPixelShader(const std::vector<plat::ShaderVarying>& inputs)
{
    // Missing components read as D3D pads them: zero, with w one.
    static const char* const kPad[] = {"", ", 0.0, 0.0, 1.0)", ", 0.0, 1.0)", ", 1.0)", ")"};
    std::string decl, body;
    for (const plat::ShaderVarying& v : inputs) {
        const char* target = v.location == 0 ? "vColor" : v.location == 2 ? "vTex0" : v.location == 3 ? "vTex1" : nullptr;
        const std::string name = "wf_v" + std::to_string(v.location);
        if (target) {
            decl += Varying("in", v);
            body += std::string("    ") + target + " = vec4(" + name + kPad[v.components > 4 ? 4 : v.components] + ";\n";
        } else if (v.location == 10) {
            decl += Varying("in", v);
            body += "    vFogDepth = " + name + (v.components > 1 ? ".x" : "") + ";\n";
        }
    }
    return std::string(kFixedPixelBody) + decl + "void wf_read_varyings() {\n" + body + "}\n";
}

} // namespace plat::d3d::gl
